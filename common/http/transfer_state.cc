#include "common/http/transfer_state.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "common/http/ascii.h"
#include "common/http/redirect.h"
#include "common/http/status_text.h"

namespace zellport {
namespace {

std::string_view trimHeaderValue(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() &&
         (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
    v.remove_suffix(1);
  }
  return v;
}

// Returns false to abort the transfer: at the end of a redirect's headers (its body is not
// wanted) or when the handler does not want the body.
bool onHeaderLine(TransferState& s, std::string_view line) {
  if (s.headersDone) return true;  // trailers of a chunked body
  s.anyHeader = true;
  StatusLine status = parseStatusLine(line);
  if (status.code != 0) {
    s.response.status = status.code;
    s.response.statusText = status.text;
    s.location.clear();
    return true;
  }
  if (line == "\r\n" || line == "\n") {
    int code = s.response.status;
    if (code >= 100 && code < 200 && code != 101) return true;  // an interim answer
    if (isRedirectStatus(code) && !s.location.empty()) {
      s.redirect = true;
      return false;
    }
    s.headersDone = true;
    if (!s.handler->begin(s.response)) {
      s.stopped = true;
      return false;
    }
    return true;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && equalFoldAscii(line.substr(0, colon), "location") &&
      s.location.empty()) {
    s.location = std::string(trimHeaderValue(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

size_t headerCallback(char* data, size_t size, size_t count, void* userdata) {
  auto& s = *static_cast<TransferState*>(userdata);
  size_t len = size * count;
  return onHeaderLine(s, std::string_view(data, len)) ? len : 0;
}

size_t writeCallback(char* data, size_t size, size_t count, void* userdata) {
  auto& s = *static_cast<TransferState*>(userdata);
  size_t len = size * count;
  if (!s.headersDone) return 0;
  Result<bool> more = s.handler->data(std::string_view(data, len));
  if (!more) {
    s.handlerError = more.error();
    return 0;
  }
  if (!*more) {
    s.stopped = true;
    return 0;
  }
  return len;
}

// curl tells when the whole connection, TLS included, is ready, but not when the TCP connect
// has finished; the sockets it opens are watched for that instead.
int sockoptCallback(void* userdata, curl_socket_t fd, curlsocktype) {
  static_cast<TransferState*>(userdata)->sockets.push_back(fd);
  return CURL_SOCKOPT_OK;
}

int closeSocketCallback(void* userdata, curl_socket_t fd) {
  auto& sockets = static_cast<TransferState*>(userdata)->sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
  return close(fd);
}

bool anySocketConnected(const TransferState& s) {
  for (curl_socket_t fd : s.sockets) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
  }
  return false;
}

// Enforces the connect and TLS-handshake limits. curl's own connect timeout covers name
// resolution, the TCP connect and the TLS handshake together; here the TCP connect (with name
// resolution) and the handshake get limits of their own, the handshake's counted from the
// moment the TCP connection is seen to stand (through a proxy, the CONNECT exchange counts as
// part of the handshake). curl calls this at least once a second, so a limit can be exceeded by
// up to a second.
int progressCallback(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& s = *static_cast<TransferState*>(userdata);
  if (s.anyHeader) return 0;
  const TransferRequest& r = *s.request;
  TransferClock::time_point now = TransferClock::now();
  if (!s.connectedAt && anySocketConnected(s)) s.connectedAt = now;
  if (!s.connectedAt) {
    if (r.connectTimeout.count() > 0 && now - s.start > r.connectTimeout) {
      s.timedOut = TimeoutKind::kConnect;
      return 1;
    }
    return 0;
  }
  curl_off_t tlsUs = 0;
  curl_easy_getinfo(s.curl, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
  if (r.url.scheme == "https" && tlsUs == 0 && r.tlsHandshakeTimeout.count() > 0 &&
      now - *s.connectedAt > r.tlsHandshakeTimeout) {
    s.timedOut = TimeoutKind::kTlsHandshake;
    return 1;
  }
  return 0;
}

}  // namespace zellport
