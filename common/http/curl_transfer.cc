#include "common/http/curl_transfer.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/http/ascii.h"
#include "common/http/curl_causes.h"
#include "common/http/redirect.h"
#include "common/http/status_text.h"

namespace zellport {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks learn while curl runs one request.
struct TransferState {
  const TransferRequest* request = nullptr;
  HttpBodyHandler* handler = nullptr;
  CURL* curl = nullptr;
  Clock::time_point start;
  HttpResponse response;
  std::string location;
  bool anyHeader = false;                        // some answer has begun, so connecting is over
  std::vector<curl_socket_t> sockets;            // open sockets of this transfer
  std::optional<Clock::time_point> connectedAt;  // when a TCP connection was seen to stand
  bool headersDone = false;  // the final answer's headers are in; begin() was called
  bool redirect = false;     // stopped at the end of a redirect answer's headers
  bool stopped = false;      // the handler asked to stop reading
  std::optional<Error> handlerError;
  TimeoutKind timedOut = TimeoutKind::kNone;
};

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
  Clock::time_point now = Clock::now();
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

curl_slist* buildHeaders(const TransferRequest& r) {
  curl_slist* list = nullptr;
  bool contentType = false;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next != nullptr) list = next;
  };
  for (const auto& [name, value] : r.headers) {
    if (equalFoldAscii(name, "Content-Type")) contentType = true;
    // "Name:" would remove the header; "Name;" sends it with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // curl's own additions that the request is not meant to carry.
  add("Accept:");
  add("Expect:");
  if (r.body != nullptr && !contentType) add("Content-Type:");
  return list;
}

void setMethod(CURL* h, const TransferRequest& r) {
  if (r.method == "GET" && r.body == nullptr) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    const std::string empty;
    const std::string& body = r.body != nullptr ? *r.body : empty;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
}

void setLimits(CURL* h, const TransferRequest& r) {
  if (r.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(r.timeout.count()));
  auto connectPhase = r.connectTimeout + r.tlsHandshakeTimeout;
  if (r.connectTimeout.count() > 0 && r.tlsHandshakeTimeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectPhase.count()));
  }
}

void setOptions(CURL* h, const TransferRequest& r, TransferState& s, curl_slist* headers,
                char* errbuf) {
  curl_easy_setopt(h, CURLOPT_URL, r.url.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "zellport");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Set even when empty, so that curl does not read the proxy variables by its own rules.
  curl_easy_setopt(h, CURLOPT_PROXY, r.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The same authorities vouch for an https proxy.
  if (!r.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, r.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, r.caFile.c_str());
  }
  if (!r.caPath.empty()) {
    curl_easy_setopt(h, CURLOPT_CAPATH, r.caPath.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, r.caPath.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  setMethod(h, r);
  setLimits(h, r);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressCallback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, sockoptCallback);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &s);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeSocketCallback);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &s);
}

// Which limit ended a transfer that curl reports as timed out.
TimeoutKind whichTimeout(const TransferState& s, CURLcode code) {
  if (s.timedOut != TimeoutKind::kNone) return s.timedOut;
  if (code != CURLE_OPERATION_TIMEDOUT) return TimeoutKind::kNone;
  const TransferRequest& r = *s.request;
  auto elapsed = Clock::now() - s.start;
  if (r.timeout.count() > 0 && elapsed + std::chrono::milliseconds(50) >= r.timeout) {
    return TimeoutKind::kOverall;
  }
  return s.connectedAt || anySocketConnected(s) ? TimeoutKind::kTlsHandshake
                                                : TimeoutKind::kConnect;
}

TransferResult finish(TransferState& s, CURLcode code, const char* errbuf) {
  TransferResult result;
  result.response = s.response;
  result.response.url = s.request->url.url;
  if (s.redirect) {
    result.kind = TransferResult::Kind::kRedirect;
    result.location = s.location;
    return result;
  }
  CurlFailure failure{code, errbuf, whichTimeout(s, code), 0};
  if (!s.headersDone) {
    long osErrno = 0;
    curl_easy_getinfo(s.curl, CURLINFO_OS_ERRNO, &osErrno);
    failure.osErrno = static_cast<int>(osErrno);
    result.cause = transportCause(failure, s.request->url, !s.request->proxy.empty());
    return result;
  }
  result.kind = TransferResult::Kind::kFinal;
  if (s.handlerError) {
    result.response.bodyError = s.handlerError;
  } else if (code != CURLE_OK && !s.stopped) {
    result.response.bodyError = Error(bodyCause(failure));
  }
  return result;
}

}  // namespace

TransferResult performTransfer(const TransferRequest& request, HttpBodyHandler& body) {
  initCurlOnce();
  // The state, the error buffer and the header list are declared first: curl may still call
  // back (closing its sockets) while the handle is cleaned up.
  TransferState state;
  state.request = &request;
  state.handler = &body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, ListDeleter> headers(buildHeaders(request));
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return TransferResult{TransferResult::Kind::kFailed, "out of memory", "", {}};
  state.curl = easy.get();
  setOptions(easy.get(), request, state, headers.get(), errbuf);
  state.start = Clock::now();
  CURLcode code = curl_easy_perform(easy.get());
  return finish(state, code, errbuf);
}

}  // namespace zellport
