/*
 * Writes the reservation request as JSON by hand, escaping each string through the UTF-8 decoder.
 */
#include "registry/request_body.h"

#include "common/unicode.h"

namespace zellport {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char32_t rune) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 0xf];
}

// The escape for an ASCII byte, or nullptr when it is written as it is.
const char* shortEscape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (!r.valid) {
      out += "\\ufffd";
    } else if (const char* esc = r.rune < 0x80 ? shortEscape(static_cast<char>(r.rune)) : nullptr) {
      out += esc;
    } else if (r.rune < 0x20 || r.rune == '<' || r.rune == '>' || r.rune == '&' ||
               r.rune == 0x2028 || r.rune == 0x2029) {
      appendUnicodeEscape(out, r.rune);
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.valid ? r.size : 1;
  }
  out += '"';
}

std::string reservationBody(std::string_view domain, std::string_view duration,
                            std::string_view owner) {
  std::string body = "{\"domain\":";
  appendJsonString(body, domain);
  body += ",\"duration\":";
  appendJsonString(body, duration);
  body += ",\"owner\":";
  appendJsonString(body, owner);
  body += '}';
  return body;
}

}  // namespace zellport
