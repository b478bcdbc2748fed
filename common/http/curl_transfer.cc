/*
 * Runs one HTTP exchange on a libcurl easy handle. It builds the header list, sets the options,
 * and points every callback at a single TransferState, then performs the transfer. The callbacks
 * fill that state during curl_easy_perform, and finish reads it afterwards to choose among a
 * redirect, a failure before the headers, and a final answer that may carry a body error. curl's
 * global init runs once per process before the first handle is made.
 */
#include "common/http/curl_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/http/ascii.h"
#include "common/http/curl_causes.h"
#include "common/http/transfer_state.h"

namespace zellport {
namespace {

// These deleters let unique_ptr release the handle and the header list on every return path.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void initCurlOnce() {
  static std::once_flag once;
  // call_once runs the global init only once, even when the first transfers start on several
  // threads at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_slist* buildHeaders(const TransferRequest& r) {
  curl_slist* list = nullptr;
  bool contentType = false;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    // When an append fails, the list built so far is kept and only that one header is lost.
    if (next != nullptr) list = next;
  };
  for (const auto& [name, value] : r.headers) {
    // Remembers whether the caller set a Content-Type, so that curl's default is blanked only when
    // the caller gave none.
    if (equalFoldAscii(name, "Content-Type")) contentType = true;
    // "Name:" would remove the header; "Name;" sends it with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // curl's own additions that the request is not meant to carry.
  add("Accept:");
  // A blank "Expect:" stops curl from adding "Expect: 100-continue" before larger bodies.
  add("Expect:");
  // A blank Content-Type keeps curl from adding its own form type to a body the caller did not
  // type.
  if (r.body != nullptr && !contentType) add("Content-Type:");
  return list;
}

void setMethod(CURL* h, const TransferRequest& r) {
  // A GET that carries a body takes the POST path below, with its method name set through
  // CUSTOMREQUEST.
  if (r.method == "GET" && r.body == nullptr) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    const std::string empty;
    // A method other than GET or HEAD that has no body still sends a body of size zero.
    const std::string& body = r.body != nullptr ? *r.body : empty;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The size is set first, so curl copies exactly that many bytes, zero bytes included, and does
    // not keep a pointer into the request.
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // CUSTOMREQUEST only changes the method word; for PUT, for example, the body is still sent
    // through the POST options set above.
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
}

void setLimits(CURL* h, const TransferRequest& r) {
  if (r.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(r.timeout.count()));
  // curl's connect limit covers both the TCP connect and the TLS handshake, so the two limits are
  // added: 10000 ms plus 10000 ms gives 20000 ms. The limit is set only when both are positive,
  // and whichTimeout later tells which phase ran out.
  auto connectPhase = r.connectTimeout + r.tlsHandshakeTimeout;
  if (r.connectTimeout.count() > 0 && r.tlsHandshakeTimeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectPhase.count()));
  }
}

void setOptions(CURL* h, const TransferRequest& r, TransferState& s, curl_slist* headers,
                char* errbuf) {
  curl_easy_setopt(h, CURLOPT_URL, r.url.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects come back to the client, which applies its own rules to the method, body and
  // credentials.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // NOSIGNAL keeps curl from using signals for its timeouts, which matters in a process with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "zellport");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Set even when empty, so that curl does not read the proxy variables by its own rules.
  curl_easy_setopt(h, CURLOPT_PROXY, r.proxy.c_str());
  // An empty NOPROXY list means the caller's choice of proxy is used as it is.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // The proxy's CONNECT answer is kept from the header callback, so the state only sees the
  // server's headers.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The request's own headers (the bearer token among them) never go to a proxy in its CONNECT
  // request; curl's default, made explicit.
  curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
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
  // Every callback gets the same TransferState, which finish reads after the transfer.
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressCallback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);
  // curl calls the progress callback only when NOPROGRESS is 0.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, sockoptCallback);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &s);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeSocketCallback);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &s);
}

// Which limit ended a transfer that curl reports as timed out.
TimeoutKind whichTimeout(const TransferState& s, CURLcode code) {
  // A limit already recorded by a callback takes precedence over any guess made here.
  if (s.timedOut != TimeoutKind::kNone) return s.timedOut;
  if (code != CURLE_OPERATION_TIMEDOUT) return TimeoutKind::kNone;
  const TransferRequest& r = *s.request;
  auto elapsed = TransferClock::now() - s.start;
  // 50 ms of slack counts an overall timeout that curl reports just before the limit has fully
  // passed: with a 2000 ms limit, 1960 ms elapsed is taken as the overall limit.
  if (r.timeout.count() > 0 && elapsed + std::chrono::milliseconds(50) >= r.timeout) {
    return TimeoutKind::kOverall;
  }
  // Otherwise the connect-phase limit ran out; if a socket had connected, it was the TLS handshake
  // that did not finish.
  return s.connectedAt || anySocketConnected(s) ? TimeoutKind::kTlsHandshake
                                                : TimeoutKind::kConnect;
}

TransferResult finish(TransferState& s, CURLcode code, const char* errbuf) {
  TransferResult result;
  result.response = s.response;
  result.response.url = s.request->url.url;
  // A redirect answer is reported as a redirect whatever code curl ended with, since its body is
  // not read.
  if (s.redirect) {
    result.kind = TransferResult::Kind::kRedirect;
    result.location = s.location;
    return result;
  }
  CurlFailure failure{code, errbuf, whichTimeout(s, code), 0};
  // Without any headers there was no answer, so the OS errno is fetched only in this case, for the
  // connect text.
  if (!s.headersDone) {
    long osErrno = 0;
    curl_easy_getinfo(s.curl, CURLINFO_OS_ERRNO, &osErrno);
    failure.osErrno = static_cast<int>(osErrno);
    result.cause = transportCause(failure, s.request->url, !s.request->proxy.empty());
    return result;
  }
  result.kind = TransferResult::Kind::kFinal;
  // The handler's own error takes precedence; a transfer marked as stopped gets no body error from
  // its code.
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
  // The buffer starts zeroed, so it reads as empty when curl writes nothing, and curlText then
  // uses the code's generic text.
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, ListDeleter> headers(buildHeaders(request));
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  // The header list is already built; its unique_ptr frees it on this return as well.
  if (!easy) return TransferResult{TransferResult::Kind::kFailed, "out of memory", "", {}};
  state.curl = easy.get();
  setOptions(easy.get(), request, state, headers.get(), errbuf);
  // The start time is taken just before perform, so whichTimeout measures only the transfer
  // itself.
  state.start = TransferClock::now();
  CURLcode code = curl_easy_perform(easy.get());
  return finish(state, code, errbuf);
}

}  // namespace zellport
