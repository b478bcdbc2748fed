// Hostname rules: whatever goes in, a result always satisfies the label and user-name rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tunnel/hostname.h"

namespace {

// Splits on each dot and requires at least two labels, each passing labelPattern. Empty labels
// from leading, trailing or doubled dots are checked as well.
void checkBase(const std::string& base) {
  size_t start = 0, labels = 0;
  for (;;) {
    size_t dot = base.find('.', start);
    // On the last label dot is npos, so the length wraps to a huge value and substr takes the
    // rest.
    std::string_view label = std::string_view(base).substr(start, dot - start);
    if (!zellport::labelPattern(label)) std::abort();
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (labels < 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Bytes before the first NUL are the subdomain and the rest is the base. With no NUL, the base
  // is example.com.
  size_t split = input.find('\0');
  std::string_view sub = input.substr(0, split);
  std::string_view base = split == std::string_view::npos ? "example.com" : input.substr(split + 1);

  if (auto b = zellport::normalizeBaseDomain(base)) {
    checkBase(*b);
    // Normalizing an already normalized base must give it back unchanged.
    auto again = zellport::normalizeBaseDomain(*b);
    if (!again || *again != *b) std::abort();
  }
  if (auto host = zellport::normalizeDomain(sub, base)) {
    size_t dot = host->find('.');
    if (dot == std::string::npos) std::abort();
    if (!zellport::labelPattern(std::string_view(*host).substr(0, dot))) std::abort();
    checkBase(host->substr(dot + 1));
  }
  std::string user = zellport::sanitizeUser(input);
  if (user.empty() || user.front() == '-' || user.back() == '-') std::abort();
  for (char c : user) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
  }
  return 0;
}
