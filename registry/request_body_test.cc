/*
 * Checks the field order and spacing of the reservation body and how appendJsonString escapes
 * quotes, control characters, HTML-sensitive characters, line separators and bad UTF-8.
 */
#include "registry/request_body.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

std::string json(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(RequestBodyTest, MembersInNameOrderWithoutWhiteSpace) {
  EXPECT_EQ(reservationBody("app1.example.com", "1h0m0s", "alice"),
            R"({"domain":"app1.example.com","duration":"1h0m0s","owner":"alice"})");
}

// Valid text outside the escaped set, U+007F and a real U+FFFD included, passes through byte for
// byte, while an overlong form counts as two bad bytes.
TEST(RequestBodyTest, Escapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"\x7f", "\"\x7f\""},
      {"Zoë 東京 😀 µs", "\"Zoë 東京 😀 µs\""},
      {"\uFFFD", "\"\uFFFD\""},  // a real U+FFFD stays as it is
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},  // a cut-off sequence: one escape per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},  // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(json(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zellport
