/*
 * CurlHttpClient sends an HttpRequest by calling performTransfer once per hop and following
 * redirects itself. Before the first hop it checks the headers, that libcurl loaded, and the URL.
 * It reads the proxy and certificate settings from the environment once per send and keeps one
 * overall deadline across all hops. Each redirect rewrites the Hop's method, body, credentials and
 * Referer, and every failure reads `Op "url": cause` with any password removed from the URL.
 */
#include "common/http/http_client.h"

#include <cstdlib>

#include "common/http/ascii.h"
#include "common/http/curl_library.h"
#include "common/http/curl_transfer.h"
#include "common/http/header_check.h"
#include "common/http/proxy.h"
#include "common/http/redirect.h"
#include "common/quote.h"

namespace zellport {
namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kAwaitingHeaders =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";

// "POST" is written "Post" in failures.
std::string operationName(const std::string& method) {
  // An empty method is reported as "Get"; "DELETE" becomes "Delete".
  if (method.empty()) return "Get";
  return method.substr(0, 1) + lowerAscii(method.substr(1));
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// One exchange: the request as it stands after the redirects so far.
struct Hop {
  std::string method;
  ParsedUrl url;
  bool withBody = true;
  bool withCredentials = true;
  std::string referer;
};

Headers hopHeaders(const HttpRequest& request, const Hop& hop) {
  Headers headers;
  for (const auto& header : request.headers) {
    // Sensitive headers are dropped once credentials are withheld, and Content-Type is dropped
    // once the body is.
    if (!hop.withCredentials && isSensitiveHeader(header.first)) continue;
    if (!hop.withBody && equalFoldAscii(header.first, "Content-Type")) continue;
    headers.push_back(header);
  }
  // The Referer comes after the caller's own headers.
  if (!hop.referer.empty()) headers.emplace_back("Referer", hop.referer);
  return headers;
}

class CurlHttpClient final : public HttpClient {
 public:
  Result<HttpResponse> send(const HttpRequest& request, HttpBodyHandler& body) override;
};

Result<HttpResponse> CurlHttpClient::send(const HttpRequest& request, HttpBodyHandler& body) {
  const std::string op = operationName(request.method);
  auto fail = [&op](const std::string& url, const std::string& cause) {
    return Error(op + " " + quote(redactPassword(url)) + ": " + cause);
  };
  // Headers are checked before libcurl is loaded, so a bad header is reported even where libcurl
  // is missing.
  if (auto reason = invalidHeader(request.headers)) return fail(request.url, *reason);
  if (auto unavailable = loadCurl()) return fail(request.url, *unavailable);
  auto first = parseURL(request.url);
  if (!first) return fail(request.url, first.error().message());

  const ProxyEnv proxyEnv = ProxyEnv::fromEnvironment();
  const std::string caFile = envValue("SSL_CERT_FILE");
  const std::string caPath = envValue("SSL_CERT_DIR");
  // An overall timeout of zero or less means no deadline is applied.
  const bool limited = request.overallTimeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + request.overallTimeout;

  // A body goes out when it is non-empty or the method is POST, so a POST with an empty body still
  // sends one of size zero.
  Hop hop{request.method, *first, !request.body.empty() || request.method == "POST", true, ""};
  for (int sent = 1;; ++sent) {
    // The scheme is checked on every hop, because a redirect can name a different scheme.
    if (hop.url.scheme != "http" && hop.url.scheme != "https") {
      return fail(hop.url.url, "unsupported protocol scheme " + quote(hop.url.scheme));
    }
    TransferRequest transfer;
    transfer.method = hop.method;
    transfer.url = hop.url;
    transfer.headers = hopHeaders(request, hop);
    transfer.body = hop.withBody ? &request.body : nullptr;
    transfer.proxy = proxyForURL(hop.url, proxyEnv);
    transfer.connectTimeout = request.connectTimeout;
    transfer.tlsHandshakeTimeout = request.tlsHandshakeTimeout;
    transfer.caFile = caFile;
    transfer.caPath = caPath;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // A deadline that passed between hops is reported with the same text as a deadline reached
      // while waiting for headers.
      if (left.count() <= 0) return fail(hop.url.url, kAwaitingHeaders);
      transfer.timeout = left;
    }

    TransferResult result = performTransfer(transfer, body);
    if (result.kind == TransferResult::Kind::kFailed) return fail(hop.url.url, result.cause);
    // The body has already gone to the handler during the transfer.
    if (result.kind == TransferResult::Kind::kFinal) return std::move(result.response);

    // `sent` counts the requests made so far, so the answer to request number kMaxRequests is not
    // followed.
    if (sent == kMaxRequests) {
      return fail(hop.url.url, "stopped after " + std::to_string(kMaxRequests) + " redirects");
    }
    // The Location is resolved against the URL of the current hop.
    auto next = resolveLocation(hop.url.url, result.location);
    if (!next) {
      return fail(hop.url.url, "failed to parse Location header " + quote(result.location) + ": " +
                                   next.error().message());
    }
    RedirectStep step = redirectStep(result.response.status, hop.method);
    hop.referer = refererFor(hop.url, *next);
    hop.method = step.method;
    // Once the body has been dropped, it is never sent again on a later hop.
    hop.withBody = hop.withBody && step.keepBody;
    // Once a redirect leaves the first host's domain, credentials stay behind for good.
    hop.withCredentials = hop.withCredentials && withinAuthDomain(first->host, next->host);
    hop.url = *next;
  }
}

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient() {
  return std::make_unique<CurlHttpClient>();
}

}  // namespace zellport
