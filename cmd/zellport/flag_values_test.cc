/*
 * Table tests for the option value readers: readIntValue across signs, four bases, underscores and
 * both ends of the 32-bit range; the exact failure reason for each bad integer; readBoolValue's
 * fixed word set; and readDurationValue turning every failure into "parse error".
 */
#include "cmd/zellport/flag_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zellport {
namespace {

TEST(ReadIntValue, ReadsSignedThirtyTwoBitNumbersInFourBases) {
  struct Case {
    std::string text;
    int32_t want;
  };
  // "0_10" is 8 because the leading 0 is the octal prefix and an underscore may follow a prefix;
  // "-2147483648" works since a magnitude of 2^31 is allowed only when negative.
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"8080", 8080},
      {"+8080", 8080},
      {"-1", -1},
      {"010", 8},
      {"0_10", 8},
      {"0x1F90", 8080},
      {"0X1f90", 8080},
      {"0x_1F90", 8080},
      {"8_080", 8080},
      {"0b101", 5},
      {"0B1_0_1", 5},
      {"0o17", 15},
      {"0O_17", 15},
      {"-0x10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0x7fffffff", INT32_MAX},
      {"-0x80000000", INT32_MIN},
      {"0000000000000000000000000000001", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<int32_t> got = readIntValue(c.text);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(c.want, *got);
  }
}

TEST(ReadIntValue, FailsWithTheReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // "0x" fails because a prefix counts only with a third character, so it reads as octal with the
  // bad digit 'x'; "4294967295" fits 32 unsigned bits but reaches 2^31, while "99999999999x"
  // passes UINT32_MAX at its eleventh digit and stops there.
  const std::vector<Case> cases = {
      {"", "parse error"},
      {"+", "parse error"},
      {"-", "parse error"},
      {"+-1", "parse error"},
      {"--1", "parse error"},
      {" 1", "parse error"},
      {"1 ", "parse error"},
      {"08080", "parse error"},  // a leading 0 means octal
      {"09", "parse error"},
      {"0x", "parse error"},  // a prefix needs something after it
      {"0b", "parse error"},
      {"0o", "parse error"},
      {"0b2", "parse error"},
      {"0xg", "parse error"},
      {"1e3", "parse error"},
      {"1.0", "parse error"},
      {"_1", "parse error"},
      {"1_", "parse error"},
      {"1__0", "parse error"},
      {"0x__1", "parse error"},
      {"-_1", "parse error"},
      {"_", "parse error"},
      {"٣", "parse error"},  // only ASCII digits
      {"2147483648", "value out of range"},
      {"-2147483649", "value out of range"},
      {"4294967295", "value out of range"},
      {"0xffffffff", "value out of range"},
      {"-4294967295", "value out of range"},
      // Leaving 32 bits ends the reading before a later bad character is seen.
      {"4294967296", "value out of range"},
      {"99999999999x", "value out of range"},
      {"4294967296_", "value out of range"},
      {"1x99999999999", "parse error"},
      {"99999999999999999999999999", "value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<int32_t> got = readIntValue(c.text);
    // On an unexpected success the message shows the value that was read.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(c.reason, got.error().message());
  }
}

TEST(ReadBoolValue, AcceptsExactlyTheBooleanWords) {
  for (std::string word : {"1", "t", "T", "TRUE", "true", "True"}) {
    Result<bool> got = readBoolValue(word);
    ASSERT_TRUE(got) << word;
    EXPECT_TRUE(*got) << word;
  }
  for (std::string word : {"0", "f", "F", "FALSE", "false", "False"}) {
    Result<bool> got = readBoolValue(word);
    ASSERT_TRUE(got) << word;
    EXPECT_FALSE(*got) << word;
  }
  // Matching is exact: mixed case such as "tRUE", surrounding spaces and other words like "yes" or
  // "on" all fail.
  for (std::string word : {"", "yes", "no", "tRUE", "y", "2", " true", "on"}) {
    Result<bool> got = readBoolValue(word);
    ASSERT_FALSE(got) << word;
    EXPECT_EQ("parse error", got.error().message());
  }
}

TEST(ReadDurationValue, TurnsEveryFailureIntoAParseError) {
  // A bare number such as "10", or "1h30" whose last number has no unit, fails like any other bad
  // text.
  for (std::string text : {"", "10", "00", "1d", "1h30", "1 h", "+", "h"}) {
    Result<Duration> got = readDurationValue(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ("parse error", got.error().message()) << text;
  }
  Result<Duration> got = readDurationValue("1h30m");
  ASSERT_TRUE(got);
  // 1h30m is 90 minutes.
  EXPECT_EQ(90 * kMinute, *got);
}

}  // namespace
}  // namespace zellport
