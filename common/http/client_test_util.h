// Helpers shared by the client's tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/http/http_client.h"
#include "tests/support/scoped_env.h"

namespace zellport::testing {

// Keeps the final response and the body it was given.
struct Collector : HttpBodyHandler {
  std::optional<HttpResponse> begun;
  std::string body;
  bool wantBody = true;
  std::optional<Error> failWith;

  bool begin(const HttpResponse& response) override {
    begun = response;
    return wantBody;
  }
  Result<bool> data(std::string_view piece) override {
    if (failWith) return *failWith;
    body.append(piece);
    return true;
  }
};

// A request as a test server saw it.
struct SeenRequest {
  std::string method, target, body;
  httplib::Headers headers;

  bool has(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "<none>" : it->second;
  }
};

// Records requests from the server's threads.
class RequestLog {
 public:
  void add(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back({req.method, req.target, req.body, req.headers});
  }
  std::vector<SeenRequest> all() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SeenRequest> seen_;
};

// Clears the variables that change the client's transport, so that the machine's settings
// cannot reach the tests.
inline void clearTransportEnv(ScopedEnv& env) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                           "no_proxy", "ALL_PROXY", "all_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    env.unset(name);
  }
}

}  // namespace zellport::testing
