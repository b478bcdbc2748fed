// Durations: a signed 64-bit count of nanoseconds, with one text form to read and one
// canonical form to write ("1h0m0s").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

using Duration = int64_t;  // nanoseconds

inline constexpr Duration kNanosecond = 1;
inline constexpr Duration kMicrosecond = 1000 * kNanosecond;
inline constexpr Duration kMillisecond = 1000 * kMicrosecond;
inline constexpr Duration kSecond = 1000 * kMillisecond;
inline constexpr Duration kMinute = 60 * kSecond;
inline constexpr Duration kHour = 60 * kMinute;

// Reads "[+-]" then "0", or terms like "1h30m", "1.5h", ".5s", "300ms", "2us", "2µs", "2μs".
// Fails for anything else (empty text, spaces, unknown units, a number without a unit, overflow).
// The error's message is only a short reason; callers add their own context.
Result<Duration> durationFromText(std::string_view text);

// The canonical form: "0s", "999ns", "1.5µs", "1.5ms", "1.5s", "1m1s", "1h0m0s", "-30m0s".
std::string durationToText(Duration d);

}  // namespace zellport
