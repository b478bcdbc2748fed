// URLs of requests: parsing, resolving a redirect's Location, and the forms shown in messages
// and in the Referer header. Built on libcurl's URL parser, which stays behind this module.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

struct ParsedUrl {
  std::string url;     // the normalised absolute form, as it is requested
  std::string scheme;  // lower-case, e.g. "https"
  std::string host;    // as written (IPv6 literals keep their brackets)
  int port = 0;        // explicit, or the scheme's default
};

// Parses an absolute URL. Fails with "parse <quoted url>: <reason>" (a password in the URL
// written as "***") for a URL that holds a control character, has no scheme, or that the
// parser rejects (a blank in the host or the path, a port out of range, ...). Any scheme is
// accepted here; the client tests it.
Result<ParsedUrl> parseURL(std::string_view url);

// Resolves a redirect's Location against the URL that was requested. Blanks in the Location
// are percent-encoded. Fails with a short reason.
Result<ParsedUrl> resolveLocation(const std::string& base, std::string_view location);

// `url` with the password of its user information, if any, written as "***".
std::string redactPassword(std::string_view url);

// The form sent as Referer: `url` without user information and without fragment.
std::string refererForm(const std::string& url);

}  // namespace zellport
