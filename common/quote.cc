#include "common/quote.h"

#include "common/unicode.h"

namespace zellport {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends `prefix` and the lower-case hexadecimal form of `value` in `digits` digits.
void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    appendHex(out, "\\x", rune, 2);
  } else if (rune < 0x10000) {
    appendHex(out, "\\u", rune, 4);
  } else {
    appendHex(out, "\\U", rune, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (!r.valid) {
      appendHex(out, "\\x", static_cast<unsigned char>(text[pos]), 2);
    } else if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (isPrintable(r.rune)) {
      out.append(text.substr(pos, r.size));
    } else {
      appendEscaped(out, r.rune);
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

}  // namespace zellport
