// Readers for the values of integer, boolean and duration options. Each fails with the reason
// alone: "parse error", or "value out of range" for an integer outside 32 bits.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/duration.h"
#include "common/result.h"

namespace zellport {

// A signed 32-bit integer: optional "+"/"-", then "0b"/"0o"/"0x" (either case) when a digit
// position follows, else a leading "0" for octal, else decimal. An underscore may stand
// between two digits or between the prefix and the first digit.
Result<int32_t> readIntValue(std::string_view text);

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts with "0" and "f".
Result<bool> readBoolValue(std::string_view text);

// The duration text form; every failure is a "parse error".
Result<Duration> readDurationValue(std::string_view text);

}  // namespace zellport
