// The reservation's JSON: the written body always parses back to the same three strings (each
// invalid UTF-8 byte read as U+FFFD), and the 409 reader takes any bytes.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "registry/conflict.h"
#include "registry/request_body.h"

namespace {

// What a JSON reader must see: every byte that is not part of valid UTF-8 as U+FFFD.
std::string replaceInvalid(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto r = zellport::decodeRune(s, i);
    if (r.valid) {
      out.append(s.substr(i, r.size));
    } else {
      zellport::appendRune(out, zellport::kReplacementChar);
    }
    i += r.size;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)zellport::readConflict(input);

  size_t a = input.find('\0');
  size_t b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  std::string_view domain = input.substr(0, a);
  std::string_view duration = a == std::string_view::npos ? "" : input.substr(a + 1, b - a - 1);
  std::string_view owner = b == std::string_view::npos ? "" : input.substr(b + 1);

  std::string body = zellport::reservationBody(domain, duration, owner);
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 3) std::abort();
  if (parsed["domain"] != replaceInvalid(domain) || parsed["duration"] != replaceInvalid(duration) ||
      parsed["owner"] != replaceInvalid(owner)) {
    std::abort();
  }
  return 0;
}
