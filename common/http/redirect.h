// The rules for following redirect answers.
#pragma once

#include <string>
#include <string_view>

#include "common/http/url.h"

namespace zellport {

// Requests sent for one exchange, the first included.
inline constexpr int kMaxRequests = 10;

// 301, 302, 303, 307 and 308: followed when the answer names a Location.
bool isRedirectStatus(int code);

struct RedirectStep {
  std::string method;
  bool keepBody = false;  // also keeps the Content-Type header
};

// 301/302/303 turn any method but GET and HEAD into a GET without body; 307/308 repeat the
// method and the body.
RedirectStep redirectStep(int code, const std::string& method);

// True when `host` is `firstHost` or one of its subdomains (ports aside, ASCII case ignored).
// Credentials go along only while this holds.
bool withinAuthDomain(std::string_view firstHost, std::string_view host);

// Headers that carry credentials: dropped once a redirect leaves the first host's domain.
bool isSensitiveHeader(std::string_view name);

// The Referer of the request that follows `previous`: its URL without user information and
// fragment, or "" when going from https to plain http.
std::string refererFor(const ParsedUrl& previous, const ParsedUrl& next);

}  // namespace zellport
