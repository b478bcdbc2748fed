/*
 * Checks each header name and then its value, in order, and returns the message for the first bad
 * pair.
 */
#include "common/http/header_check.h"

#include <string_view>

#include "common/quote.h"

namespace zellport {
namespace {

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing 0x20 folds the upper-case letters onto the lower-case ones, so one range covers both
  // cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool validValue(std::string_view value) {
  for (unsigned char c : value) {
    // The tab is allowed and DEL is refused, while bytes from 0x80 upwards pass.
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> invalidHeader(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    // The name is checked before the value, so a header with both faults is reported by its name.
    if (!validName(name)) return "net/http: invalid header field name " + quote(name);
    if (!validValue(value)) return "net/http: invalid header field value for " + quote(name);
  }
  return std::nullopt;
}

}  // namespace zellport
