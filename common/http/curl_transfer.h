// One HTTP exchange on libcurl, without following redirects. Only the client uses it.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/http/http_client.h"
#include "common/http/url.h"

namespace zellport {

struct TransferRequest {
  std::string method;
  ParsedUrl url;
  std::vector<std::pair<std::string, std::string>> headers;  // already checked
  const std::string* body = nullptr;                         // nullptr: no body
  std::string proxy;                                         // "" connects directly
  std::chrono::milliseconds timeout{0};                      // what is left of the overall limit
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds tlsHandshakeTimeout{0};
  std::string caFile;  // trusted certificates instead of the system's bundle, when not empty
  std::string caPath;  // a directory of trusted certificates, when not empty
};

struct TransferResult {
  enum class Kind {
    kFailed,    // no answer; `cause` says why
    kRedirect,  // a redirect answer naming `location`; its body was not read
    kFinal,     // any other answer; the body went to the handler
  };
  Kind kind = Kind::kFailed;
  std::string cause;
  std::string location;
  HttpResponse response;  // status, statusText and url; bodyError for kFinal
};

// Sends one request. The handler's begin() is called once the final answer's headers are in,
// then data() for each piece of the expanded body.
TransferResult performTransfer(const TransferRequest& request, HttpBodyHandler& body);

}  // namespace zellport
