/*
 * Holds the rules applied between one answer and the next request: which codes redirect, which
 * method and body the next request carries, whether credentials may go along, and which Referer it
 * sends.
 */
#include "common/http/redirect.h"

#include "common/http/ascii.h"

namespace zellport {

bool isRedirectStatus(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

RedirectStep redirectStep(int code, const std::string& method) {
  if (code == 307 || code == 308) return {method, true};
  // Under 301, 302 and 303 a HEAD stays a HEAD; every other method but GET becomes a GET.
  if (method == "GET" || method == "HEAD") return {method, false};
  return {"GET", false};
}

bool withinAuthDomain(std::string_view firstHost, std::string_view host) {
  if (equalFoldAscii(firstHost, host)) return true;
  // Needs at least one character and a dot before the suffix: "api.example.com" is within
  // "example.com", but "badexample.com" is not.
  return host.size() > firstHost.size() + 1 &&
         equalFoldAscii(host.substr(host.size() - firstHost.size()), firstHost) &&
         host[host.size() - firstHost.size() - 1] == '.';
}

bool isSensitiveHeader(std::string_view name) {
  return equalFoldAscii(name, "Authorization") || equalFoldAscii(name, "Www-Authenticate") ||
         equalFoldAscii(name, "Cookie") || equalFoldAscii(name, "Cookie2");
}

std::string refererFor(const ParsedUrl& previous, const ParsedUrl& next) {
  // Only a step from https to http drops the Referer.
  if (previous.scheme == "https" && next.scheme == "http") return "";
  return refererForm(previous.url);
}

}  // namespace zellport
