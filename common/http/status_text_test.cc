#include "common/http/status_text.h"

#include <gtest/gtest.h>

#include "common/http/header_check.h"
#include "common/http/redirect.h"

namespace zellport {
namespace {

TEST(StatusLineTest, TextFollowsTheProtocolVersion) {
  struct Case {
    std::string line;
    int code;
    std::string text;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\n", 404, "404 Not Found"},
      {"HTTP/1.0 200 Fine Thanks\r\n", 200, "200 Fine Thanks"},
      {"HTTP/1.1 200\r\n", 200, "200"},
      {"HTTP/2 404 \r\n", 404, "404 Not Found"},
      {"HTTP/2 201\r\n", 201, "201 Created"},
      {"HTTP/1.1 abc\r\n", 0, ""},
      {"Location: /x\r\n", 0, ""},
  };
  for (const auto& c : cases) {
    StatusLine status = parseStatusLine(c.line);
    EXPECT_EQ(status.code, c.code) << c.line;
    EXPECT_EQ(status.text, c.text) << c.line;
  }
}

TEST(RedirectRulesTest, CredentialsStayWithinTheFirstHostsDomain) {
  EXPECT_TRUE(withinAuthDomain("example.com", "example.com"));
  EXPECT_TRUE(withinAuthDomain("example.com", "API.Example.com"));
  EXPECT_FALSE(withinAuthDomain("example.com", "badexample.com"));
  EXPECT_FALSE(withinAuthDomain("api.example.com", "example.com"));
  EXPECT_FALSE(withinAuthDomain("127.0.0.1", "localhost"));
}

TEST(RedirectRulesTest, MethodAndBody) {
  for (int code : {301, 302, 303}) {
    EXPECT_EQ(redirectStep(code, "POST").method, "GET");
    EXPECT_FALSE(redirectStep(code, "POST").keepBody);
    EXPECT_EQ(redirectStep(code, "HEAD").method, "HEAD");
  }
  for (int code : {307, 308}) {
    EXPECT_EQ(redirectStep(code, "POST").method, "POST");
    EXPECT_TRUE(redirectStep(code, "POST").keepBody);
  }
}

TEST(HeaderCheckTest, RefusesControlCharacters) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_FALSE(invalidHeader(Headers{{"Authorization", "Bearer a\tb c"}, {"X-Empty", ""}}));
  for (std::string bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3),
                          std::string("a\x7f"), std::string("a\x01")}) {
    EXPECT_EQ(invalidHeader(Headers{{"Authorization", bad}}),
              "net/http: invalid header field value for \"Authorization\"");
  }
  EXPECT_EQ(invalidHeader(Headers{{"Bad Name", "x"}}),
            "net/http: invalid header field name \"Bad Name\"");
  EXPECT_EQ(invalidHeader(Headers{{"X\r\nInjected", "x"}}),
            "net/http: invalid header field name \"X\\r\\nInjected\"");
}

}  // namespace
}  // namespace zellport
