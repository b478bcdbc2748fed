/*
 * Turns subdomain and base-domain text into lower-case hostnames, and an owner name into a user
 * name made of a-z, 0-9 and "-". normalizeText is the shared first step. normalizeBaseDomain then
 * checks each dot-separated piece with labelPattern, and normalizeDomain checks the subdomain
 * against the base domain after normalising it. sanitizeUser replaces characters instead of
 * rejecting them, so it never fails.
 */
#include "tunnel/hostname.h"

#include "common/quote.h"
#include "common/unicode.h"

namespace zellport {
namespace {

constexpr size_t kMaxLabelLength = 63;

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Trims white space, lower-cases, and drops one final "." so that "App1.Example.COM." and
// "app1.example.com" name the same host.
std::string normalizeText(std::string_view text) {
  std::string out = toLowerSimple(trimSpace(text));
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

// Works on bytes, so any byte above 0x7F fails isLowerAlnum; a 64-byte text fails the length check
// before the loop runs.
bool labelPattern(std::string_view text) {
  if (text.empty() || text.size() > kMaxLabelLength) return false;
  if (text.front() == '-' || text.back() == '-') return false;
  for (char c : text) {
    if (!isLowerAlnum(c) && c != '-') return false;
  }
  return true;
}

Result<std::string> normalizeBaseDomain(std::string_view domain) {
  std::string text = normalizeText(domain);
  if (text.empty()) return Error("empty domain");
  if (text.find('.') == std::string::npos) {
    return Error("domain " + quote(text) + " must contain at least two labels");
  }
  // Every piece between dots counts, so adjacent or leading dots give empty labels.
  size_t start = 0;
  while (true) {
    // When dot is npos the substr length is npos and takes the rest, so the last label is checked
    // too; in "example..com" the second label is empty and fails.
    size_t dot = text.find('.', start);
    std::string_view label =
        std::string_view(text).substr(start, dot == std::string::npos ? dot : dot - start);
    if (!labelPattern(label)) return Error("invalid domain label " + quote(label));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return text;
}

Result<std::string> normalizeDomain(std::string_view subdomain, std::string_view baseDomain) {
  std::string sub = normalizeText(subdomain);
  // This is checked before the base domain is looked at, so an empty subdomain is the error
  // reported even when the base is also bad.
  if (sub.empty()) return Error("empty subdomain");
  Result<std::string> base = normalizeBaseDomain(baseDomain);
  if (!base) return std::move(base).error();
  const std::string suffix = "." + *base;

  // The suffix begins with a dot, so "myexample.com" does not count as under "example.com";
  // "app1.example.com" leaves the prefix "app1".
  if (sub.ends_with(suffix)) {
    std::string_view prefix = std::string_view(sub).substr(0, sub.size() - suffix.size());
    if (prefix.find('.') != std::string_view::npos) {
      return Error("only one subdomain label is supported under " + *base);
    }
    if (!labelPattern(prefix)) return Error("invalid subdomain label " + quote(prefix));
    return sub;
  }
  if (sub.find('.') != std::string::npos) {
    return Error("expected a label like app1 or a hostname under " + *base);
  }
  if (!labelPattern(sub)) return Error("invalid subdomain label " + quote(sub));
  return sub + suffix;
}

std::string sanitizeUser(std::string_view owner) {
  // Invalid bytes have become U+FFFD here, so each of them turns into one "-" below.
  const std::string lower = toLowerSimple(owner);
  std::string out;
  for (size_t pos = 0; pos < lower.size();) {
    DecodedRune r = decodeRune(lower, pos);
    if (r.size <= 0) break;
    // Testing rune < 0x80 first stops the cast from cutting a wider rune down to an ASCII letter;
    // U+0161 would otherwise become 'a'.
    out += (r.rune < 0x80 && isLowerAlnum(static_cast<char>(r.rune))) ? static_cast<char>(r.rune)
                                                                      : '-';
    pos += static_cast<size_t>(r.size);
  }
  // Only the ends are trimmed, and inner runs stay, so "Jane  Doe" gives "jane--doe".
  size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "user";
  size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

}  // namespace zellport
