/*
 * Turns a CurlFailure into the short cause that the client writes after its `Op "url": ` prefix.
 * Known curl codes and the recorded timeout kind map to fixed phrases, and anything else falls
 * back to curl's own text with its first letter lowered. transportCause covers failures before any
 * answer's headers arrived, and bodyCause covers failures while the body was read.
 */
#include "common/http/curl_causes.h"

#include <curl/curl.h>

#include <cctype>
#include <string_view>

#include "common/os_error.h"

namespace zellport {
namespace {

// curl's texts start with a capital letter; lower it unless it starts an acronym ("SSL").
std::string lowerFirst(std::string text) {
  // Both of the first two letters are checked, so "Couldn't connect" becomes "couldn't connect"
  // while "SSL connect error" keeps its capitals; a text shorter than two letters is left as it
  // is.
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string curlText(const CurlFailure& f) {
  // curl's error buffer is preferred because it is specific to this transfer; only an empty buffer
  // falls back to the generic text of the code.
  std::string text =
      f.detail.empty() ? curl_easy_strerror(static_cast<CURLcode>(f.code)) : f.detail;
  return lowerFirst(std::move(text));
}

// Strips the prefix once, and only when the text starts with it.
std::string withoutPrefix(std::string text, std::string_view prefix) {
  if (std::string_view(text).starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

std::string hostPort(const ParsedUrl& url) {
  return url.host + ":" + std::to_string(url.port);
}

std::string timeoutCause(const CurlFailure& f, const ParsedUrl& url, bool viaProxy) {
  // Only reached with a timeout kind other than kNone, so kOverall is the case that falls to the
  // default text.
  switch (f.timeout) {
    case TimeoutKind::kConnect:
      return viaProxy ? "proxyconnect tcp: i/o timeout"
                      : "dial tcp " + hostPort(url) + ": i/o timeout";
    case TimeoutKind::kTlsHandshake:
      return "net/http: TLS handshake timeout";
    default:
      return "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  }
}

}  // namespace

std::string transportCause(const CurlFailure& f, const ParsedUrl& url, bool viaProxy) {
  // The timeout kind is checked before the code, so a timed-out transfer gets a timeout text
  // whatever CURLcode it ended with.
  if (f.timeout != TimeoutKind::kNone) return timeoutCause(f, url, viaProxy);
  switch (f.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "dial tcp: lookup " + url.host + ": no such host";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxyconnect tcp: " + curlText(f);
    case CURLE_COULDNT_CONNECT:
      // Without an OS errno there is nothing to put after "connect: ", so curl's own text is used
      // instead.
      if (f.osErrno == 0) return curlText(f);
      return (viaProxy ? "proxyconnect tcp: connect: "
                       : "dial tcp " + hostPort(url) + ": connect: ") +
             errnoText(f.osErrno);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      // Both prefixes are stripped in turn: "SSL certificate problem: unable to get local issuer
      // certificate" becomes "tls: failed to verify certificate: unable to get local issuer
      // certificate".
      return "tls: failed to verify certificate: " +
             withoutPrefix(withoutPrefix(f.detail, "SSL certificate problem: "), "SSL: ");
    case CURLE_SSL_CONNECT_ERROR:
      return "tls: " + curlText(f);
    case CURLE_GOT_NOTHING:
      return "EOF";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported protocol scheme \"" + url.scheme + "\"";
    default:
      return curlText(f);
  }
}

std::string bodyCause(const CurlFailure& f) {
  // After the headers have arrived, any timeout, whether recorded as overall or only reported by
  // curl's code, gets the same body-reading deadline text.
  if (f.timeout == TimeoutKind::kOverall || f.code == CURLE_OPERATION_TIMEDOUT) {
    return "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
  }
  switch (f.code) {
    // Each of these codes means the connection ended before the body was complete, so they share
    // one text.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
      return "unexpected EOF";
    case CURLE_BAD_CONTENT_ENCODING:
      return "gzip: invalid compressed data";
    default:
      return curlText(f);
  }
}

}  // namespace zellport
