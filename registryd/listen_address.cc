#include "registryd/listen_address.h"

#include "common/quote.h"

namespace zellport {
namespace {

Error invalid(std::string_view text, const std::string& reason) {
  return Error("invalid listen address " + quote(text) + ": " + reason);
}

}  // namespace

std::string ListenAddress::text() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

Result<ListenAddress> parseListenAddress(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return invalid(text, "missing port");
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  if (host.starts_with("[")) {
    if (!host.ends_with("]") || host.size() < 3) return invalid(text, "unbalanced brackets");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return invalid(text, "an IPv6 address needs brackets");
  }
  if (port.empty() || port.size() > 5) return invalid(text, "port must be 0 to 65535");
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return invalid(text, "port must be 0 to 65535");
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return invalid(text, "port must be 0 to 65535");
  ListenAddress out;
  out.host = host.empty() ? "0.0.0.0" : std::string(host);
  out.port = value;
  return out;
}

}  // namespace zellport
