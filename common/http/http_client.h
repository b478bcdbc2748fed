// The one HTTP client of the launcher: one request at a time, redirects followed by our own
// rules, proxies from the environment, certificates verified. Used by the reservation request
// and the release download.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace zellport {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, besides the client's own
  std::string body;  // sent with its length (a POST always carries one, maybe 0)

  // Zero means no limit of ours. `overallTimeout` covers connecting, every redirect and reading
  // the body. `connectTimeout` covers name resolution and the TCP connect, `tlsHandshakeTimeout`
  // the handshake after it; both are checked about once a second, so they can run over by up to
  // a second. With both set, connecting as a whole is also held to their sum; otherwise curl's
  // own limit of 300 s for connecting applies.
  std::chrono::milliseconds overallTimeout{0};
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds tlsHandshakeTimeout{0};
};

struct HttpResponse {
  int status = 0;
  // The status line after the protocol version, e.g. "404 Not Found" (over HTTP/2: the code and
  // the standard phrase).
  std::string statusText;
  // The URL that gave this final response (after redirects).
  std::string url;
  // Set when reading the final response's body failed ("unexpected EOF" when the connection
  // broke, "context deadline exceeded (Client.Timeout or context cancellation while reading
  // body)" when the overall limit ran out), or holds the error that the body handler returned,
  // unchanged. Not set when the handler stopped the reading itself.
  std::optional<Error> bodyError;
};

// Receives the body of the final response (never of a redirect answer), expanded when the
// server compressed it.
class HttpBodyHandler {
 public:
  virtual ~HttpBodyHandler() = default;
  // Called once, when the final response's status is known. Return false to leave the body
  // unread.
  virtual bool begin(const HttpResponse& response) = 0;
  // Called for each piece of the body. Return true for more, false to stop reading without an
  // error, or an error to stop with that error (it becomes HttpResponse::bodyError unchanged).
  virtual Result<bool> data(std::string_view piece) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends `request`, following redirects: 301/302/303/307/308 with a Location are followed
  // (301/302/303 as a GET without body and Content-Type, 307/308 repeating method and body), at
  // most ten requests in all. Authorization goes along only while the target host equals the
  // first request's host or ends with "." + it; Referer carries the previous URL (without user
  // information) unless going from https to http.
  //
  // Proxies come from HTTPS_PROXY/https_proxy (https URLs), HTTP_PROXY/http_proxy (http URLs)
  // and NO_PROXY/no_proxy, read at each call; localhost and loopback addresses are reached
  // directly. Certificates are verified against the system's authorities, or SSL_CERT_FILE and
  // SSL_CERT_DIR when set. A gzip-compressed body is expanded; no cookies are kept.
  //
  // Fails only when no final response arrives: the error reads
  // "<Method> <quoted URL>: <cause>" with Method "Get" or "Post", a password in the URL written
  // as "***", and causes such as "stopped after 10 redirects" or
  // "context deadline exceeded (Client.Timeout exceeded while awaiting headers)". A request
  // that cannot be sent safely (a header value with a control character) fails the same way
  // before anything is sent.
  virtual Result<HttpResponse> send(const HttpRequest& request, HttpBodyHandler& body) = 0;
};

// The client on libcurl.
std::unique_ptr<HttpClient> makeHttpClient();

}  // namespace zellport
