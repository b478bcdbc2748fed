#include "registryd/frps_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registryd/registry_fixture.h"

namespace zellport {
namespace {

constexpr const char* kAllow = R"({"reject":false,"unchange":true})";

std::string rejected(const std::string& reason) {
  return R"({"reject":true,"reject_reason":")" + reason + R"("})";
}

std::string newProxy(const std::string& user, const std::string& token, const std::string& domains,
                     const std::string& subdomain = "") {
  return R"({"version":"0.1.0","op":"NewProxy","content":{"user":{"user":")" + user +
         R"(","metas":{"token":")" + token +
         R"("},"run_id":"r1"},"proxy_name":"x.app1",)"
         R"("proxy_type":"http","custom_domains":[)" +
         domains + R"(],"subdomain":")" + subdomain + R"("}})";
}

class FrpsPluginTest : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    ASSERT_EQ(reserve("token-ci", "app1.example.com", "Alice Smith").status, 201);
    ASSERT_EQ(reserve("token-bob", "app2.example.com", "bob").status, 201);
  }
  std::string plugin(const std::string& op, const std::string& body) {
    Reply r = handleFrpsPlugin(ctx_, op, body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, kJson);
    return r.body;
  }
};

TEST_F(FrpsPluginTest, Login) {
  auto login = [](const std::string& token) {
    return R"({"version":"0.1.0","op":"Login","content":{"version":"0.54.0","user":"alice",)"
           R"("metas":{"token":")" +
           token + R"("},"run_id":"","pool_count":1}})";
  };
  EXPECT_EQ(plugin("Login", login("token-ci")), kAllow);
  EXPECT_EQ(plugin("Login", login("wrong")), rejected("invalid token"));
  EXPECT_EQ(plugin("Login", login("")), rejected("invalid token"));
  EXPECT_EQ(plugin("Login", R"({"op":"Login","content":{}})"), rejected("invalid token"));
  // Without the query, the body's op decides.
  EXPECT_EQ(plugin("", login("wrong")), rejected("invalid token"));
}

TEST_F(FrpsPluginTest, NewProxy) {
  struct Case {
    std::string body;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           {newProxy("alice-smith", "token-ci", R"("app1.example.com")"), kAllow},
           {newProxy("alice-smith", "token-ci", R"("APP1.example.com")"), kAllow},
           {newProxy("alice-smith", "token-ci", "", "app1"), kAllow},
           // The frp user name must be the owner's.
           {newProxy("bob", "token-ci", R"("app1.example.com")"),
            rejected("app1.example.com is reserved by Alice Smith")},
           {newProxy("", "token-ci", R"("app1.example.com")"),
            rejected("app1.example.com is reserved by Alice Smith")},
           // The right user name under another token.
           {newProxy("alice-smith", "token-bob", R"("app1.example.com")"),
            rejected("app1.example.com is reserved by Alice Smith")},
           {newProxy("alice-smith", "token-ci", R"("app1.example.com","app3.example.com")"),
            rejected("app3.example.com is not reserved")},
           {newProxy("alice-smith", "token-ci", R"("app1.example.com","app2.example.com")"),
            rejected("app2.example.com is reserved by bob")},
           {newProxy("alice-smith", "token-ci", R"("app1.example.com")", "app9"),
            rejected("app9.example.com is not reserved")},
           {newProxy("alice-smith", "token-ci", R"("elsewhere.org")"),
            rejected("elsewhere.org is not reserved")},
           {newProxy("alice-smith", "bad", R"("app1.example.com")"), rejected("invalid token")},
           {R"({"op":"NewProxy","content":{"custom_domains":["app1.example.com"]}})",
            rejected("invalid token")},
       }) {
    EXPECT_EQ(plugin("NewProxy", c.body), c.answer) << c.body;
    // Asking twice gives the same answer.
    EXPECT_EQ(plugin("NewProxy", c.body), c.answer) << c.body;
  }
}

TEST_F(FrpsPluginTest, AnExpiredReservationNoLongerAllows) {
  std::string body = newProxy("alice-smith", "token-ci", R"("app1.example.com")");
  EXPECT_EQ(plugin("NewProxy", body), kAllow);
  now_ += kHour;
  EXPECT_EQ(plugin("NewProxy", body), rejected("app1.example.com is not reserved"));
}

TEST_F(FrpsPluginTest, OtherOpsAndMalformedRequests) {
  EXPECT_EQ(plugin("Ping", R"({"op":"Ping","content":{}})"), kAllow);
  EXPECT_EQ(plugin("NewProxy", "not json"), rejected("malformed plugin request"));
  EXPECT_EQ(plugin("NewProxy", "[]"), rejected("malformed plugin request"));
  EXPECT_EQ(plugin("NewProxy", R"({"content":"x"})"), rejected("invalid token"));
}

}  // namespace
}  // namespace zellport
