// The quoted form: always valid UTF-8; and when the text holds only characters that TOML basic
// strings can carry, a TOML reader reads back exactly the text.
#include <toml++/toml.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/quote.h"
#include "common/unicode.h"

namespace {

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto r = zellport::decodeRune(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// Control characters that TOML has no escape for (the quoted form writes them as \a, \v, \xHH).
bool tomlCarries(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\b' && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7f) {
      return false;
    }
  }
  return validUtf8(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string quoted = zellport::quote(text);
  if (!validUtf8(quoted)) std::abort();
  if (tomlCarries(text)) {
    try {
      auto table = toml::parse("v = " + quoted + "\n");
      auto value = table["v"].value<std::string>();
      if (!value || *value != text) std::abort();
    } catch (const toml::parse_error&) {
      std::abort();
    }
  }
  return 0;
}
