/*
 * Decides whether a request goes through a proxy. fromEnvironment copies the three variable pairs
 * into a ProxyEnv, and proxyForURL picks the proxy for the URL's scheme, then drops it for
 * "localhost", loopback addresses and hosts that NO_PROXY matches. Hosts and NO_PROXY entries are
 * compared in lower case. IPv4 and IPv6 addresses are both parsed into one 16-byte form, so plain
 * addresses, bracketed ones and CIDR ranges all compare byte by byte.
 */
#include "common/http/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/http/ascii.h"

namespace zellport {
namespace {

// The upper-case name is tried first, and an empty value counts as unset; when neither name is set
// the result is "".
std::string firstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Only spaces and tabs are trimmed.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An IP address as 16 bytes (IPv4 as an IPv4-mapped IPv6 address).
using IpBytes = std::array<unsigned char, 16>;

std::optional<IpBytes> parseIp(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
  std::string s(text);
  IpBytes ip{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool isMappedV4(const IpBytes& ip) {
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), prefix, 12) == 0;
}

// Any mapped 127.x.x.x counts as loopback, while for IPv6 only ::1 does.
bool isLoopback(const IpBytes& ip) {
  if (isMappedV4(ip)) return ip[12] == 127;
  IpBytes one{};
  one[15] = 1;
  return ip == one;
}

bool inRange(const IpBytes& ip, std::string_view cidr) {
  size_t slash = cidr.find('/');
  auto net = parseIp(cidr.substr(0, slash));
  std::string_view bitsText = cidr.substr(slash + 1);
  int bits = -1;
  auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
  if (!net || ec != std::errc() || end != bitsText.data() + bitsText.size() || bits < 0) {
    return false;
  }
  if (isMappedV4(*net)) bits += 96;
  // A prefix that is too long for its family fails, e.g. "/33" on IPv4 gives 129.
  if (bits > 128) return false;
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // For the last partial byte the top bits are kept: 4 remaining bits give the mask 0xf0.
    unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
    if ((ip[i] & mask) != ((*net)[i] & mask)) return false;
  }
  return true;
}

// A host-name entry of NO_PROXY, with its optional port.
bool matchesName(std::string_view host, int port, std::string_view entry) {
  size_t colon = entry.rfind(':');
  if (colon != std::string_view::npos && entry.find(']') == std::string_view::npos) {
    std::string_view portText = entry.substr(colon + 1);
    int entryPort = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), entryPort);
    if (ec != std::errc() || end != portText.data() + portText.size()) return false;
    if (entryPort != port) return false;
    entry = entry.substr(0, colon);
  }
  // "*.example.com" becomes ".example.com" and is then handled as a leading-dot entry.
  if (entry.substr(0, 2) == "*.") entry.remove_prefix(1);
  if (entry.empty()) return false;
  // A leading dot matches only longer hosts that end with it, so ".example.com" leaves
  // "example.com" itself proxied.
  if (entry.front() == '.') return host.size() > entry.size() && host.ends_with(entry);
  // The '.' check keeps "example.com" from matching "badexample.com".
  return host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                           host[host.size() - entry.size() - 1] == '.');
}

// Entries are split on commas, trimmed and lower-cased. Empty ones are skipped, so ",," matches
// nothing. CIDR entries can match only hosts that are IP addresses, and an IP entry matches the
// same address on any port.
bool bypassed(const ParsedUrl& url, std::string_view noProxy) {
  std::string host = lowerAscii(url.host);
  auto ip = parseIp(host);
  while (!noProxy.empty()) {
    size_t comma = noProxy.find(',');
    std::string entry = lowerAscii(trimBlanks(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? "" : noProxy.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (ip && inRange(*ip, entry)) return true;
      continue;
    }
    if (auto entryIp = parseIp(entry)) {
      if (ip && *ip == *entryIp) return true;
      continue;
    }
    if (matchesName(host, url.port, entry)) return true;
  }
  return false;
}

}  // namespace

ProxyEnv ProxyEnv::fromEnvironment() {
  ProxyEnv env;
  env.httpsProxy = firstSet("HTTPS_PROXY", "https_proxy");
  env.httpProxy = firstSet("HTTP_PROXY", "http_proxy");
  env.noProxy = firstSet("NO_PROXY", "no_proxy");
  return env;
}

// The checks run in order: no proxy set for the scheme, the name "localhost", a loopback address,
// then NO_PROXY. Only a proxy that survives them all gets its scheme filled in.
std::string proxyForURL(const ParsedUrl& url, const ProxyEnv& env) {
  const std::string& proxy = url.scheme == "https" ? env.httpsProxy : env.httpProxy;
  if (proxy.empty() || url.scheme.empty()) return "";
  std::string host = lowerAscii(url.host);
  if (host == "localhost") return "";
  if (auto ip = parseIp(host); ip && isLoopback(*ip)) return "";
  if (bypassed(url, env.noProxy)) return "";
  if (proxy.find("://") == std::string::npos) return "http://" + proxy;
  return proxy;
}

}  // namespace zellport
