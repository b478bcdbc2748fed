/*
 * Checks durationToText and durationFromText against fixed tables, including both bounds of
 * int64_t, then checks that writing a value and reading it back keeps it. The tables fix the
 * rules: units stop at hours, fractions below a nanosecond are cut off, and every rejection
 * carries the one message "invalid duration".
 */
#include "common/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace zellport {
namespace {

constexpr Duration kMax = std::numeric_limits<Duration>::max();
// kMin has no positive counterpart in int64_t, so its cases exercise the unsigned negation in both
// directions.
constexpr Duration kMin = std::numeric_limits<Duration>::min();

TEST(DurationToText, CanonicalForms) {
  struct Case {
    Duration d;
    const char* text;
  };
  // Tracing 3600.5 s: takeFraction with 9 digits strips "500000000" to ".5" and leaves 3600 whole
  // seconds, which split into 1h, 0m and 0s. 1500 ns keeps 3 fraction digits, "500", trimmed to
  // ".5µs".
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {1500, "1.5\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {kMillisecond, "1ms"},
      {1500 * kMicrosecond, "1.5ms"},
      {kSecond - 1, "999.999999ms"},
      {kSecond, "1s"},
      {1500 * kMillisecond, "1.5s"},
      {kSecond + 1, "1.000000001s"},
      {61 * kSecond, "1m1s"},
      {kMinute, "1m0s"},
      {kHour, "1h0m0s"},
      {90 * kMinute, "1h30m0s"},
      {-30 * kMinute, "-30m0s"},
      {-2 * kHour, "-2h0m0s"},
      {3600 * kSecond + 500 * kMillisecond, "1h0m0.5s"},
      {100 * kHour, "100h0m0s"},  // no days
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
      {-1, "-1ns"},
  };
  // The duration is streamed as well, so a failing case names its input.
  for (const Case& c : cases) EXPECT_EQ(durationToText(c.d), c.text) << c.d;
}

TEST(DurationFromText, Accepts) {
  struct Case {
    const char* text;
    Duration d;
  };
  // "0.3333333333h" takes the fraction path: 3333333333 × (3.6e12 / 1e10) = 3333333333 × 360 =
  // 1199999999880 ns. In "0.1234567890123456789999s" the digits stop at 1234567890123456789, with
  // scale 1e19, giving 123456789 ns.
  const Case cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"1h0m0s", kHour},
      {"1h30m0s", 90 * kMinute},
      {"90m", 90 * kMinute},
      {"1.5h", 90 * kMinute},
      {"1m1s", 61 * kSecond},
      {"1.5s", 1500 * kMillisecond},
      {"1.5ms", 1500 * kMicrosecond},
      {"999ns", 999},
      {"2us", 2000},
      {"2\u00b5s", 2000},  // micro sign
      {"2\u03bcs", 2000},  // Greek mu
      {"300ms", 300 * kMillisecond},
      {"-30m0s", -30 * kMinute},
      {"+5s", 5 * kSecond},
      {"-2h", -2 * kHour},
      {"1h0m0.5s", 3600 * kSecond + 500 * kMillisecond},
      {"2562047h47m16.854775807s", kMax},
      {"9223372036854775807ns", kMax},
      {"-9223372036854775808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
      {".5h", 30 * kMinute},
      {"1.h", kHour},
      {"5.s", 5 * kSecond},
      {"1h1h", 2 * kHour},
      {"30m1h", 90 * kMinute},
      {"1.0000000001s", kSecond},  // below a nanosecond is cut off
      {"0.3333333333h", 1'199'999'999'880},
      // Fraction digits past 2^63 are ignored instead of failing.
      {"1.00000000000000000000000000001s", kSecond},
      {"0.1234567890123456789999s", 123'456'789},
      {"1.12345678901234567890123456789s", 1'123'456'789},
      {"007s", 7 * kSecond},
  };
  for (const Case& c : cases) {
    Result<Duration> r = durationFromText(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.d) << c.text;
  }
}

TEST(DurationFromText, Rejects) {
  // "10" and "5" fail because only a bare "0" may omit its unit; "00" fails too, since that
  // shortcut compares the whole text. "9223372036854775808ns" is 2^63, which only a leading '-'
  // may reach, while "-9223372036854775808ns1ns" sums past 2^63 before the sign is applied.
  const char* cases[] = {
      "",
      "+",
      "-",
      ".",
      ".s",
      "-.s",
      "10",
      "00",
      "5",
      "-5",
      "1d",
      "1H",
      "1 h",
      " 1h",
      "1h ",
      "1h30",
      "1h.",
      "1..5s",
      "+-1s",
      "--1s",
      "1hh",
      "1sec",
      "h",
      "1\u00b5",
      "9223372036854775808ns",
      "+9223372036854775808ns",
      "9223372036854775807ns1ns",
      "2562047h47m16.854775808s",
      "2562048h",
      "-2562047h47m16.854775809s",
      "99999999999999999999ns",
      "9223372036854775808ns9223372036854775808ns",
      "-9223372036854775808ns1ns",
  };
  for (const char* text : cases) {
    Result<Duration> r = durationFromText(text);
    EXPECT_FALSE(r) << '"' << text << "\" gave " << (r ? *r : 0);
    if (!r) {
      // The message says nothing of where parsing stopped; callers add the context.
      EXPECT_EQ(r.error().message(), "invalid duration");
    }
  }
}

TEST(Duration, TextRoundTrips) {
  // 1001 ns ("1.001µs") and kHour + 1 ("1h0m0.000000001s") pass through the fraction paths of both
  // functions, which must agree to the nanosecond.
  const Duration values[] = {1, 999, 1001, 123'456'789, kHour + 1, -kMinute, kMax, kMin};
  for (Duration d : values) {
    Result<Duration> r = durationFromText(durationToText(d));
    ASSERT_TRUE(r) << durationToText(d);
    EXPECT_EQ(*r, d);
  }
}

}  // namespace
}  // namespace zellport
