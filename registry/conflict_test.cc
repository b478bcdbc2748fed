/*
 * Checks that readConflict takes "error" and "owner" from JSON objects and leaves both empty for
 * anything else, and that conflictMessage picks its text.
 */
#include "registry/conflict.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

// An exact name wins over case variants, and of several variants the last one wins. Values that
// are not strings give empty fields, JSON escapes are decoded, and a bad byte becomes U+FFFD;
// trailing text or a cut-off object counts as not JSON.
TEST(ConflictTest, ReadsOwnerAndError) {
  struct Case {
    std::string body, error, owner;
  } cases[] = {
      {R"({"owner":"bob","error":"taken"})", "taken", "bob"},
      {R"({"error":"taken"})", "taken", ""},
      {R"({"Owner":"bob"})", "", "bob"},
      {R"({"OWNER":"upper","owner":"exact","oWnEr":"later"})", "", "exact"},
      {R"({"OWNER":"first","Owner":"second"})", "", "second"},
      {R"({"owner":null,"error":42})", "", ""},
      {R"({"owner":{"name":"bob"},"error":["x"]})", "", ""},
      {R"({"owner":"bob","extra":1})", "", "bob"},
      {R"({"owner":"b\u00f6b \ud83d\ude00"})", "", "böb 😀"},
      {"{\"owner\":\"b\xffo\"}", "", "b\uFFFDo"},
      {"", "", ""},
      {"not json", "", ""},
      {R"(["owner","bob"])", "", ""},
      {R"("bob")", "", ""},
      {R"({"owner":"bob"} trailing)", "", ""},
      {R"({"owner":"bob")", "", ""},
  };
  for (const auto& c : cases) {
    ConflictAnswer answer = readConflict(c.body);
    EXPECT_EQ(answer.error, c.error) << c.body;
    EXPECT_EQ(answer.owner, c.owner) << c.body;
  }
}

TEST(ConflictTest, Messages) {
  const std::string host = "app1.example.com";
  // A known owner wins over the error text, and with neither the message falls back to the
  // hostname alone.
  EXPECT_EQ(conflictMessage(host, {"taken", "bob"}), "app1.example.com is already reserved by bob");
  EXPECT_EQ(conflictMessage(host, {"domain is held until noon", ""}), "domain is held until noon");
  EXPECT_EQ(conflictMessage(host, {"", ""}), "app1.example.com is already reserved");
}

}  // namespace
}  // namespace zellport
