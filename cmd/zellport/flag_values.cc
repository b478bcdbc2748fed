#include "cmd/zellport/flag_values.h"

#include <array>

namespace zellport {
namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

char lowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of `c` as a digit of any base up to 36, or a value no base accepts.
unsigned digitValue(char c) {
  char lower = lowerASCII(c);
  if (isDecimalDigit(lower)) return static_cast<unsigned>(lower - '0');
  if (lower >= 'a' && lower <= 'z') return static_cast<unsigned>(lower - 'a' + 10);
  return 36;
}

// Underscores are separators only: each one follows a digit or the base prefix and is
// followed by a digit. `text` is the number without its sign.
bool underscoresWellPlaced(std::string_view text) {
  size_t i = 0;
  bool hex = false;
  bool afterDigit = false;  // the previous character was a digit or the base prefix
  bool afterUnderscore = false;
  if (text.size() >= 2 && text[0] == '0' &&
      (lowerASCII(text[1]) == 'b' || lowerASCII(text[1]) == 'o' || lowerASCII(text[1]) == 'x')) {
    hex = lowerASCII(text[1]) == 'x';
    i = 2;
    afterDigit = true;
  }
  for (; i < text.size(); ++i) {
    char c = lowerASCII(text[i]);
    if (isDecimalDigit(c) || (hex && c >= 'a' && c <= 'f')) {
      afterDigit = true;
      afterUnderscore = false;
    } else if (c == '_') {
      if (!afterDigit) return false;
      afterDigit = false;
      afterUnderscore = true;
    } else {
      if (afterUnderscore) return false;
      afterDigit = false;
    }
  }
  return !afterUnderscore;
}

// The magnitude of an unsigned number with its base prefix, accumulated in 32 bits. Leaving
// the 32-bit range ends the reading at once, before any later malformed character is seen.
Result<uint32_t> readMagnitude(std::string_view text) {
  if (text.empty()) return Error(std::string(kParseError));
  const std::string_view whole = text;
  unsigned base = 10;
  if (text[0] == '0') {
    // A prefix counts only when a character follows it: "0x" alone is octal and fails.
    char marker = text.size() >= 3 ? lowerASCII(text[1]) : '\0';
    base = marker == 'b' ? 2 : marker == 'x' ? 16 : 8;
    bool prefixed = marker == 'b' || marker == 'o' || marker == 'x';
    text.remove_prefix(prefixed ? 2 : 1);
  }
  uint64_t value = 0;
  bool sawUnderscore = false;
  for (char c : text) {
    if (c == '_') {
      sawUnderscore = true;
      continue;
    }
    unsigned digit = digitValue(c);
    if (digit >= base) return Error(std::string(kParseError));
    value = value * base + digit;
    if (value > UINT32_MAX) return Error(std::string(kRangeError));
  }
  if (sawUnderscore && !underscoresWellPlaced(whole)) return Error(std::string(kParseError));
  return static_cast<uint32_t>(value);
}

}  // namespace

Result<int32_t> readIntValue(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  Result<uint32_t> magnitude = readMagnitude(text);
  if (!magnitude) return std::move(magnitude).error();
  constexpr uint32_t kLimit = uint32_t{1} << 31;  // |INT32_MIN|
  if (negative) {
    if (*magnitude > kLimit) return Error(std::string(kRangeError));
    return static_cast<int32_t>(-static_cast<int64_t>(*magnitude));
  }
  if (*magnitude >= kLimit) return Error(std::string(kRangeError));
  return static_cast<int32_t>(*magnitude);
}

Result<bool> readBoolValue(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (std::string_view word : kTrue) {
    if (text == word) return true;
  }
  for (std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return Error(std::string(kParseError));
}

Result<Duration> readDurationValue(std::string_view text) {
  Result<Duration> duration = durationFromText(text);
  if (!duration) return Error(std::string(kParseError));
  return *duration;
}

}  // namespace zellport
