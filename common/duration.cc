#include "common/duration.h"

#include <array>

namespace zellport {

namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;  // the magnitude of the most negative Duration

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

constexpr std::array<Unit, 8> kUnits{{
    {"ns", kNanosecond},
    {"us", kMicrosecond},
    {"\u00b5s", kMicrosecond},  // micro sign
    {"\u03bcs", kMicrosecond},  // Greek small letter mu
    {"ms", kMillisecond},
    {"s", kSecond},
    {"m", kMinute},
    {"h", kHour},
}};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

Error invalid() {
  return Error("invalid duration");
}

// Reads the digits at the front of `s` into `value`; false when the value passes 2^63.
bool readInteger(std::string_view& s, uint64_t& value) {
  value = 0;
  while (!s.empty() && isDigit(s.front())) {
    if (value > kLimit / 10) return false;
    value = value * 10 + static_cast<uint64_t>(s.front() - '0');
    if (value > kLimit) return false;
    s.remove_prefix(1);
  }
  return true;
}

// Reads fraction digits into `value` with `scale` = 10^(digits used); digits that would take
// the value past 2^63 are skipped, as they can no longer change a nanosecond.
void readFraction(std::string_view& s, uint64_t& value, double& scale) {
  value = 0;
  scale = 1;
  bool full = false;
  for (; !s.empty() && isDigit(s.front()); s.remove_prefix(1)) {
    if (full) continue;
    uint64_t next = value * 10 + static_cast<uint64_t>(s.front() - '0');
    if (value > (kLimit - 1) / 10 || next > kLimit) {
      full = true;
      continue;
    }
    value = next;
    scale *= 10;
  }
}

// Reads one term ("1.5h") from the front of `s` and returns its magnitude in nanoseconds.
Result<uint64_t> readTerm(std::string_view& s) {
  if (s.empty() || !(isDigit(s.front()) || s.front() == '.')) return invalid();
  size_t before = s.size();
  uint64_t whole = 0;
  if (!readInteger(s, whole)) return invalid();
  bool hasWhole = s.size() != before;
  uint64_t fraction = 0;
  double scale = 1;
  bool hasFraction = false;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    before = s.size();
    readFraction(s, fraction, scale);
    hasFraction = s.size() != before;
  }
  if (!hasWhole && !hasFraction) return invalid();
  size_t unitEnd = 0;
  while (unitEnd < s.size() && !isDigit(s[unitEnd]) && s[unitEnd] != '.') ++unitEnd;
  std::string_view name = s.substr(0, unitEnd);
  s.remove_prefix(unitEnd);
  uint64_t unit = 0;
  for (const Unit& u : kUnits) {
    if (u.name == name) unit = u.nanoseconds;
  }
  if (unit == 0) return invalid();
  if (whole > kLimit / unit) return invalid();
  uint64_t value = whole * unit;
  if (fraction > 0) {
    // The share is below one unit, so it fits; double keeps fractions of an hour exact to the
    // nanosecond.
    value +=
        static_cast<uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit) / scale));
    if (value > kLimit) return invalid();
  }
  return value;
}

}  // namespace

Result<Duration> durationFromText(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration{0};
  if (s.empty()) return invalid();
  uint64_t sum = 0;
  while (!s.empty()) {
    Result<uint64_t> term = readTerm(s);
    if (!term) return term.error();
    if (*term > kLimit - sum) return invalid();
    sum += *term;
  }
  if (negative) return static_cast<Duration>(0 - sum);  // wraps to -2^63 for 2^63
  if (sum > kLimit - 1) return invalid();
  return static_cast<Duration>(sum);
}

namespace {

// Splits off the last `precision` decimal digits of `value` and returns them as ".ddd" without
// trailing zeros ("" when all are zero); `value` keeps the whole part.
std::string takeFraction(uint64_t& value, int precision) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < precision; ++i) {
    char digit = static_cast<char>('0' + value % 10);
    value /= 10;
    significant = significant || digit != '0';
    if (significant) digits.insert(digits.begin(), digit);
  }
  return digits.empty() ? digits : "." + digits;
}

}  // namespace

std::string durationToText(Duration d) {
  if (d == 0) return "0s";
  // Negate in unsigned arithmetic so that -2^63 has a magnitude too.
  uint64_t u = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  std::string text;
  if (u < static_cast<uint64_t>(kMicrosecond)) {
    text = std::to_string(u) + "ns";
  } else if (u < static_cast<uint64_t>(kMillisecond)) {
    std::string fraction = takeFraction(u, 3);
    text = std::to_string(u) + fraction + "\u00b5s";
  } else if (u < static_cast<uint64_t>(kSecond)) {
    std::string fraction = takeFraction(u, 6);
    text = std::to_string(u) + fraction + "ms";
  } else {
    std::string fraction = takeFraction(u, 9);  // u is now whole seconds
    text = std::to_string(u % 60) + fraction + "s";
    if (u >= 60) {
      text = std::to_string(u / 60 % 60) + "m" + text;
      if (u >= 3600) text = std::to_string(u / 3600) + "h" + text;
    }
  }
  return d < 0 ? "-" + text : text;
}

}  // namespace zellport
