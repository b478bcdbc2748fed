#include "registryd/registry_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registryd/registry_fixture.h"

namespace zellport {
namespace {

using RegistryApiTest = RegistryFixture;

TEST_F(RegistryApiTest, GrantRenewAndConflict) {
  Reply granted = reserve("token-ci", "app1.example.com", "alice");
  EXPECT_EQ(granted.status, 201);
  EXPECT_EQ(granted.contentType, kJson);
  EXPECT_EQ(granted.body,
            R"({"domain":"app1.example.com","expires":"2027-01-15T09:00:00Z","owner":"alice"})");

  now_ += 30 * kMinute;
  Reply renewed = reserve("token-ci", "app1.example.com", "alice", "2h0m0s");
  EXPECT_EQ(renewed.status, 200);
  EXPECT_EQ(renewed.body,
            R"({"domain":"app1.example.com","expires":"2027-01-15T10:30:00Z","owner":"alice"})");

  // Another owner under the same token, and the same owner under another token.
  for (auto [token, owner] : std::vector<std::pair<std::string, std::string>>{
           {"token-ci", "carol"}, {"token-bob", "alice"}, {"token-bob", "bob"}}) {
    Reply taken = reserve(token, "app1.example.com", owner);
    EXPECT_EQ(taken.status, 409) << token << " " << owner;
    EXPECT_EQ(taken.body, R"({"error":"app1.example.com is already reserved by alice",)"
                          R"("expires":"2027-01-15T10:30:00Z","owner":"alice"})");
  }
}

TEST_F(RegistryApiTest, AnExpiredReservationIsTakenOver) {
  EXPECT_EQ(reserve("token-ci", "app1.example.com", "alice", "10m").status, 201);
  now_ += 10 * kMinute - 1;
  EXPECT_EQ(reserve("token-bob", "app1.example.com", "bob").status, 409);
  now_ += 1;
  EXPECT_EQ(reserve("token-bob", "app1.example.com", "bob").status, 201);
  EXPECT_EQ(reserve("token-ci", "app1.example.com", "alice").status, 409);
}

TEST_F(RegistryApiTest, Unauthorized) {
  struct Case {
    std::string authorization;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "missing bearer token\n"},
           {"Bearer", "missing bearer token\n"},
           {"Bearer   ", "missing bearer token\n"},
           {"Basic dG9rZW4tY2k=", "missing bearer token\n"},
           {"Bearertoken-ci", "missing bearer token\n"},
           {"Bearer token-c", "unknown token\n"},
           {"Bearer token-ci2", "unknown token\n"},
       }) {
    Reply r = handleReserve(ctx_, c.authorization, body("app1.example.com", "1h", "alice"));
    EXPECT_EQ(r.status, 401) << c.authorization;
    EXPECT_EQ(r.body, c.message) << c.authorization;
  }
  // The scheme is case-insensitive.
  EXPECT_EQ(handleReserve(ctx_, "bearer token-ci", body("app1.example.com", "1h", "alice")).status,
            201);
}

TEST_F(RegistryApiTest, MalformedRequests) {
  struct Case {
    std::string body;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "request body must be a JSON object"},
           {"{", "request body must be a JSON object"},
           {"[1]", "request body must be a JSON object"},
           {R"({"duration":"1h","owner":"a"})", "missing \"domain\""},
           {R"({"domain":1,"duration":"1h","owner":"a"})", "\"domain\" must be a string"},
           {R"({"domain":"app1.example.com","owner":"a"})", "missing \"duration\""},
           {R"({"domain":"app1.example.com","duration":"1h"})", "missing \"owner\""},
           {body("app1", "1h", "a"), "domain \"app1\" is not under example.com"},
           {body("example.com", "1h", "a"), "domain \"example.com\" is not under example.com"},
           {body(".example.com", "1h", "a"), "invalid subdomain label \"\""},
           {body("App1.example.com", "1h", "a"), "invalid subdomain label \"App1\""},
           {body("app_1.example.com", "1h", "a"), "invalid subdomain label \"app_1\""},
           {body("a.b.example.com", "1h", "a"),
            "only one subdomain label is supported under example.com"},
           {body("app1.myexample.com", "1h", "a"),
            "domain \"app1.myexample.com\" is not under example.com"},
           {body("app1.example.com", "1 hour", "a"), "invalid duration \"1 hour\""},
           {body("app1.example.com", "", "a"), "invalid duration \"\""},
           {body("app1.example.com", "0s", "a"), "duration must be positive, not 0s"},
           {body("app1.example.com", "-1h", "a"), "duration must be positive, not -1h"},
           {body("app1.example.com", "24h0m1s", "a"),
            "duration 24h0m1s is longer than the maximum 24h0m0s"},
           {body("app1.example.com", "1h", ""), "owner must not be empty"},
           {body("app1.example.com", "1h", "  "), "owner must not be empty"},
           {body("app1.example.com", "1h", "al\\u001b[31mice"),
            "owner \"al\\x1b[31mice\" is not printable text"},
           {body("app1.example.com", "1h", std::string(257, 'a')),
            "owner is longer than 256 bytes"},
       }) {
    Reply r = handleReserve(ctx_, "Bearer token-ci", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.contentType, kText) << c.body;
    EXPECT_EQ(r.body, c.message + "\n") << c.body;
  }
  // The longest allowed duration and a non-ASCII owner pass.
  EXPECT_EQ(reserve("token-ci", "app1.example.com", "José Ñ", "24h").status, 201);
}

TEST_F(RegistryApiTest, ReleaseByTheHolderOnly) {
  auto release = [this](const std::string& token, const std::string& domain) {
    return handleRelease(ctx_, "Bearer " + token, domain);
  };
  EXPECT_EQ(release("token-ci", "app1.example.com").status, 404);
  ASSERT_EQ(reserve("token-ci", "app1.example.com", "alice").status, 201);
  Reply refused = release("token-bob", "app1.example.com");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "app1.example.com is reserved by alice\n");
  EXPECT_EQ(release("nope", "app1.example.com").status, 401);
  EXPECT_EQ(release("token-ci", "app1.other.org").status, 400);
  EXPECT_EQ(release("token-ci", "app1.example.com").status, 204);
  EXPECT_EQ(release("token-ci", "app1.example.com").status, 404);
  EXPECT_EQ(reserve("token-bob", "app1.example.com", "bob").status, 201);
}

TEST(FormatTime, WritesUtcSeconds) {
  EXPECT_EQ(formatTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatTime(1'800'000'000'999'999'999), "2027-01-15T08:00:00Z");
}

}  // namespace
}  // namespace zellport
