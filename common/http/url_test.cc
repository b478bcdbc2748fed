#include "common/http/url.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

TEST(ParseURLTest, AcceptsAbsoluteURLs) {
  auto parsed = parseURL("HTTPS://Registry.Example.com:8443/base/v1/reservations?x=1");
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_EQ(parsed->host, "Registry.Example.com");
  EXPECT_EQ(parsed->port, 8443);
  EXPECT_EQ(parseURL("http://example.com/")->port, 80);
  EXPECT_EQ(parseURL("https://[::1]/")->port, 443);
}

TEST(ParseURLTest, RefusesWhatCannotBeRequested) {
  struct Case {
    std::string url;
    std::string message;
  } cases[] = {
      {"registry.example.com/v1", "parse \"registry.example.com/v1\": missing protocol scheme"},
      {"https://a b/v1", "parse \"https://a b/v1\": bad hostname"},
      {"https://example.com/a b", "parse \"https://example.com/a b\": bad path"},
      {"https://example.com\n/v1",
       "parse \"https://example.com\\n/v1\": net/url: invalid control character in URL"},
      {std::string("https://example.com/\0x", 22),
       "parse \"https://example.com/\\x00x\": net/url: invalid control character in URL"},
      {"https://alice:pw@a b/", "parse \"https://alice:***@a b/\": bad hostname"},
      {"https://example.com:99999/",
       "parse \"https://example.com:99999/\": port number was not a decimal number between 0 "
       "and 65535"},
  };
  for (const auto& c : cases) {
    auto parsed = parseURL(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(ResolveLocationTest, ResolvesAgainstTheRequestedURL) {
  struct Case {
    std::string location, want;
  } cases[] = {
      {"/other?q=1", "http://u:p@example.com:8080/other?q=1"},
      {"next", "http://u:p@example.com:8080/a/next"},
      {"https://elsewhere.test/x", "https://elsewhere.test/x"},
      {"//cdn.test/y", "http://cdn.test/y"},
      {"/with space", "http://u:p@example.com:8080/with%20space"},
  };
  for (const auto& c : cases) {
    auto next = resolveLocation("http://u:p@example.com:8080/a/b", c.location);
    ASSERT_TRUE(next) << c.location << ": " << next.error().message();
    EXPECT_EQ(next->url, c.want);
  }
  EXPECT_FALSE(resolveLocation("http://example.com/", "http://bad host/"));
  EXPECT_FALSE(resolveLocation("http://example.com/", "/a\r\nX-Injected: 1"));
}

TEST(RedactPasswordTest, HidesOnlyThePassword) {
  EXPECT_EQ(redactPassword("https://alice:s3cret@example.com/p?q=a:b@c"),
            "https://alice:***@example.com/p?q=a:b@c");
  EXPECT_EQ(redactPassword("https://alice@example.com/"), "https://alice@example.com/");
  EXPECT_EQ(redactPassword("https://example.com/a@b"), "https://example.com/a@b");
  EXPECT_EQ(redactPassword("https://a:b:c@d@example.com/"), "https://a:***@example.com/");
  EXPECT_EQ(redactPassword("not a url"), "not a url");
}

TEST(RefererFormTest, DropsUserInformationAndFragment) {
  EXPECT_EQ(refererForm("https://alice:pw@example.com:8443/a/b?q=1#frag"),
            "https://example.com:8443/a/b?q=1");
  EXPECT_EQ(refererForm("http://example.com/x"), "http://example.com/x");
}

}  // namespace
}  // namespace zellport
