// Character-level helpers over UTF-8 text, on Unicode 15.0 data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zellport {

// U+FFFD, which stands for a byte that is not part of valid UTF-8.
inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kReplacementChar for an invalid byte
  int size;       // bytes consumed: 1 to 4; 1 for an invalid byte; 0 only at the end of text
  bool valid;     // false when the byte at the position is not the start of valid UTF-8
};

// Decodes the character that starts at byte `pos` of `text` (strict UTF-8: no overlong forms,
// no surrogates, nothing above U+10FFFF).
DecodedRune decodeRune(std::string_view text, size_t pos);

// Appends the UTF-8 encoding of `rune` to `out`; a surrogate or a value above U+10FFFF, which
// have no encoding, is written as U+FFFD.
void appendRune(std::string& out, char32_t rune);

// True for characters of the Unicode White_Space property.
bool isWhiteSpace(char32_t rune);

// True for letters, marks, numbers, punctuation, symbols and U+0020.
bool isPrintable(char32_t rune);

// Removes White_Space characters at both ends. Removal from either end stops at the first
// character that is not white space or at a byte that is not valid UTF-8.
std::string_view trimSpace(std::string_view text);

// Lower-cases by the Unicode simple lower-case mapping; each byte that is not part of valid
// UTF-8 becomes U+FFFD.
std::string toLowerSimple(std::string_view text);

}  // namespace zellport
