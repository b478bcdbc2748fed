/*
 * Reads and writes UTF-8 one character at a time, and builds character classes, trimming and
 * lower-casing on top of that. decodeRune is the only reader: trimSpace, endsWithSpace and
 * toLowerSimple all advance by the size it returns. That size is 1 for any invalid byte, so
 * malformed input is consumed one byte at a time and no loop stalls. General categories and
 * lower-case mappings come from utf8proc, while white space is a fixed list.
 */
#include "common/unicode.h"

#include <utf8proc.h>

namespace zellport {

namespace {

// Consuming exactly one byte lets a caller resume at the very next byte, which may begin a valid
// character.
constexpr DecodedRune kInvalid{kReplacementChar, 1, false};

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

DecodedRune decodeRune(std::string_view text, size_t pos) {
  if (pos >= text.size()) return {kReplacementChar, 0, false};
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1, true};
  int size;
  char32_t rune;
  char32_t min;
  // The lead byte's range fixes the length, and min is the smallest value that length may carry,
  // which the check below uses to reject overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;  // a continuation byte, an overlong lead (C0, C1) or beyond U+10FFFF
  }
  if (text.size() - pos < static_cast<size_t>(size)) return kInvalid;
  for (int i = 1; i < size; ++i) {
    // Even when some continuation bytes already matched, the invalid result consumes only the lead
    // byte.
    if (!isContinuation(at(i))) return kInvalid;
    rune = (rune << 6) | (at(i) & 0x3F);
  }
  // For E0 9F BF the loop builds 0x1F and then 0x7FF, which is below min 0x800, so this overlong
  // form is rejected.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return kInvalid;
  return {rune, size, true};
}

void appendRune(std::string& out, char32_t rune) {
  // Surrogates and values beyond U+10FFFF have no encoding; write U+FFFD for them.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementChar;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    // For U+20AC this writes E0|0x2 = E2, then 0x80|0x02 = 82, then 0x80|0x2C = AC.
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool isWhiteSpace(char32_t rune) {
  switch (rune) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (rune >= 0x0009 && rune <= 0x000D) || (rune >= 0x2000 && rune <= 0x200A);
  }
}

bool isPrintable(char32_t rune) {
  // U+0020 is a space separator, which the category check below would otherwise reject.
  if (rune == 0x0020) return true;
  // Values above U+10FFFF are refused before the cast to a signed 32-bit code point.
  if (rune > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(rune))) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
      return false;
    default:
      return true;
  }
}

namespace {

// The start of the last character of text[0, end), if it is valid UTF-8 and white space.
bool endsWithSpace(std::string_view text, size_t end, size_t* start) {
  // A character is at most four bytes: try each possible start from the nearest.
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    // Decoding within the prefix makes a sequence that runs past end count as truncated, and a
    // match must use exactly len bytes so that it ends at end.
    DecodedRune r = decodeRune(text.substr(0, end), end - len);
    if (r.valid && static_cast<size_t>(r.size) == len) {
      *start = end - len;
      return isWhiteSpace(r.rune);
    }
  }
  return false;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    DecodedRune r = decodeRune(text, begin);
    if (!r.valid || !isWhiteSpace(r.rune)) break;
    begin += r.size;
  }
  size_t end = text.size();
  size_t start = 0;
  // Positions given to endsWithSpace are relative to begin, so the returned start is added back,
  // and end > begin keeps the backward trim from crossing the forward one.
  while (end > begin && endsWithSpace(text.substr(begin), end - begin, &start)) {
    end = begin + start;
  }
  return text.substr(begin, end - begin);
}

std::string toLowerSimple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    char32_t lower =
        r.valid ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune)))
                : kReplacementChar;
    appendRune(out, lower);
    pos += r.size;
  }
  return out;
}

}  // namespace zellport
