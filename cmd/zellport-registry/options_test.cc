/*
 * Tests parseRegistryOptions with a fixed default domain: the defaults when only --tokens is
 * given, both value forms, the handling of help, and the exact one-line message for each kind of
 * bad input.
 */
#include "cmd/zellport-registry/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zellport {
namespace {

Result<RegistryOptions> parse(std::vector<std::string> args) {
  return parseRegistryOptions(args, "zellport.example.com");
}

TEST(RegistryOptions, Defaults) {
  auto o = parse({"--tokens", "t"});
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->listen.text(), "127.0.0.1:8080");
  EXPECT_EQ(o->db, "zellport-registry.db");
  EXPECT_EQ(o->tokensFile, "t");
  // --domain is absent, so this is the default passed in by parse().
  EXPECT_EQ(o->domain, "zellport.example.com");
  EXPECT_EQ(o->maxDuration, 24 * kHour);
  EXPECT_EQ(o->pluginPath, "/frps-plugin");
  EXPECT_FALSE(o->help);
}

TEST(RegistryOptions, ValuesInBothForms) {
  auto o = parse({"--tokens=t", "--listen", "[::1]:9000", "--db=postgres://h/db", "--domain",
                  " Example.COM. ", "--max-duration", "90m", "--plugin-path=/hook", "--cert",
                  "c.pem", "--key", "k.pem"});
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->listen.text(), "[::1]:9000");
  EXPECT_EQ(o->db, "postgres://h/db");
  // Normalisation trimmed the spaces, lowered the case and dropped the trailing dot.
  EXPECT_EQ(o->domain, "example.com");
  EXPECT_EQ(o->maxDuration, 90 * kMinute);
  EXPECT_EQ(o->pluginPath, "/hook");
  EXPECT_EQ(o->certFile, "c.pem");
  EXPECT_EQ(o->keyFile, "k.pem");
}

TEST(RegistryOptions, Help) {
  for (const char* flag : {"-h", "--help"}) {
    // The unknown option comes before the help flag, so parsing fails before help is seen; in the
    // next call help comes first and "--bogus" is never read.
    auto o = parse({"--bogus-is-not-reached-first", flag});
    ASSERT_FALSE(o);  // options are read in order
    auto h = parse({flag, "--bogus"});
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->help);
  }
}

TEST(RegistryOptions, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "missing --tokens"},
           {{"--tokens"}, "option --tokens needs a value"},
           {{"--tokens", "t", "--verbose"}, "unknown option --verbose"},
           {{"--tokens", "t", "--verbose=1"}, "unknown option --verbose"},
           {{"--tokens", "t", "stray"}, "unexpected argument \"stray\""},
           {{"--tokens", "t", "-x"}, "unexpected argument \"-x\""},
           {{"--tokens", "t", "--listen", "8080"}, "invalid listen address \"8080\": missing port"},
           {{"--tokens", "t", "--max-duration", "1 day"}, "invalid --max-duration \"1 day\""},
           {{"--tokens", "t", "--max-duration", "0s"}, "--max-duration must be positive"},
           {{"--tokens", "t", "--plugin-path", "hook"}, "--plugin-path must start with /"},
           {{"--tokens", "t", "--db="}, "--db must not be empty"},
           {{"--tokens", "t", "--cert", "c.pem"}, "--cert and --key go together"},
           {{"--tokens", "t", "--domain", "x..org"}, "invalid --domain: invalid domain label \"\""},
       }) {
    // Each case checks the full message text, including quoting and the "invalid --domain: "
    // prefix that wraps the domain parser's error.
    auto o = parse(c.args);
    ASSERT_FALSE(o) << c.error;
    EXPECT_EQ(o.error().message(), c.error);
  }
}

}  // namespace
}  // namespace zellport
