/*
 * Table tests of proxyForURL on parsed URLs. Each ProxyEnv is built in field order (https proxy,
 * http proxy, no-proxy list). One test checks fromEnvironment through real process variables.
 */
#include "common/http/proxy.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

// A URL that does not parse fails the test and yields "", so the case cannot pass by accident.
std::string proxyFor(const std::string& url, const ProxyEnv& env) {
  auto parsed = parseURL(url);
  EXPECT_TRUE(parsed) << url;
  return parsed ? proxyForURL(*parsed, env) : "";
}

TEST(ProxyTest, SchemeChoosesTheVariable) {
  ProxyEnv env{"https://secure-proxy:3129", "web-proxy:3128", ""};
  EXPECT_EQ(proxyFor("https://registry.example.com/", env), "https://secure-proxy:3129");
  EXPECT_EQ(proxyFor("http://registry.example.com/", env), "http://web-proxy:3128");
  // Only the http proxy is set, so an https URL goes direct; the http proxy is never used for
  // https.
  EXPECT_EQ(proxyFor("https://registry.example.com/", ProxyEnv{"", "web-proxy:3128", ""}), "");
}

TEST(ProxyTest, LoopbackIsNeverProxied) {
  ProxyEnv env{"http://proxy:1", "http://proxy:1", ""};
  for (const char* url : {"http://localhost:8080/", "http://LOCALHOST/", "http://127.0.0.1/",
                          "http://127.3.2.1/", "http://[::1]:80/", "https://[::ffff:127.0.0.1]/"}) {
    EXPECT_EQ(proxyFor(url, env), "") << url;
  }
  // Only the exact name "localhost" is exempt, not names that merely begin with it.
  EXPECT_EQ(proxyFor("http://localhost.example.com/", env), "http://proxy:1");
}

TEST(ProxyTest, NoProxyList) {
  struct Case {
    std::string noProxy;
    std::string url;
    bool direct;
  } cases[] = {
      {"*", "http://anything.test/", true},
      {"example.com", "http://example.com/", true},
      {"example.com", "http://api.example.com/", true},
      {"example.com", "http://badexample.com/", false},
      {".example.com", "http://example.com/", false},
      {".example.com", "http://api.example.com/", true},
      {"*.example.com", "http://api.example.com/", true},
      {" other.test , Example.COM ", "http://api.example.com/", true},
      {"example.com:8080", "http://example.com:8080/", true},
      {"example.com:8080", "http://example.com/", false},
      {"10.0.0.0/8", "http://10.1.2.3/", true},
      {"10.0.0.0/8", "http://11.1.2.3/", false},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"192.168.1.5", "http://192.168.1.5:81/", true},
      {"192.168.1.5", "http://192.168.1.6/", false},
      {"", "http://example.com/", false},
      {",,", "http://example.com/", false},
  };
  for (const auto& c : cases) {
    // Every URL in the table is http, so only the http slot holds a proxy.
    ProxyEnv env{"", "http://proxy:1", c.noProxy};
    EXPECT_EQ(proxyFor(c.url, env), c.direct ? "" : "http://proxy:1")
        << c.noProxy << " / " << c.url;
  }
}

// The variables are set in the real process environment. EXPECT failures do not return early, so
// the unsetenv calls still run. NO_PROXY is set but empty, so no_proxy wins.
TEST(ProxyTest, UpperCaseNameWins) {
  setenv("HTTPS_PROXY", "http://upper:1", 1);
  setenv("https_proxy", "http://lower:1", 1);
  setenv("NO_PROXY", "", 1);
  setenv("no_proxy", "lower.test", 1);
  ProxyEnv env = ProxyEnv::fromEnvironment();
  EXPECT_EQ(env.httpsProxy, "http://upper:1");
  EXPECT_EQ(env.noProxy, "lower.test");  // an empty variable counts as unset
  unsetenv("HTTPS_PROXY");
  unsetenv("https_proxy");
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
}

}  // namespace
}  // namespace zellport
