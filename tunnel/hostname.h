// Which public hostname a tunnel gets: labels, the base domain, and the frp user name.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// True when `text` is a DNS label of 1 to 63 characters a-z, 0-9 and "-", neither first nor
// last a "-" (the whole text must match; a final line feed fails).
bool labelPattern(std::string_view text);

// Trims, lower-cases and drops one final "."; then requires two or more valid labels.
// Fails with "empty domain", "domain %q must contain at least two labels" or
// "invalid domain label %q".
Result<std::string> normalizeBaseDomain(std::string_view domain);

// Turns a bare label ("app1") or a full hostname under `baseDomain` ("app1.example.com") into
// the hostname. Fails with "empty subdomain", the base domain's error,
// "only one subdomain label is supported under %s", "invalid subdomain label %q" or
// "expected a label like app1 or a hostname under %s".
Result<std::string> normalizeDomain(std::string_view subdomain, std::string_view baseDomain);

// The frp user name made from the owner: lower-cased, every character but a-z and 0-9 replaced
// by "-", "-" trimmed at both ends; "user" when nothing is left.
std::string sanitizeUser(std::string_view owner);

}  // namespace zellport
