/*
 * Table-driven tests for the hostname rules. They pin the exact error messages and the order of
 * the checks, for example that an empty subdomain is reported before a bad base domain. They also
 * cross-check labelPattern against a regular expression over a generated set of texts, and check
 * that normalised results normalise to themselves. The helpers fold a success and an error into
 * one string, so each case is a single string comparison.
 */
#include "tunnel/hostname.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace zellport {
namespace {

// The hostname, or "error: <message>".
std::string hostnameOrError(std::string_view subdomain, std::string_view base) {
  Result<std::string> r = normalizeDomain(subdomain, base);
  return r ? *r : "error: " + r.error().message();
}

std::string baseOrError(std::string_view domain) {
  Result<std::string> r = normalizeBaseDomain(domain);
  return r ? *r : "error: " + r.error().message();
}

// One input with its expected hostname, or with "error: " followed by the expected message.
struct Case {
  std::string input;
  std::string want;
};

TEST(LabelPatternTest, AcceptsOnlyLabels) {
  const std::string label63(63, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a", true},
      {"0", true},
      {"a--b", true},
      {"app1", true},
      {label63, true},
      {label63 + "a", false},
      {"", false},
      {"-x", false},
      {"x-", false},
      {"-", false},
      {"app_1", false},
      {"App1", false},
      {"caf\u00e9", false},
      {"app1\n", false},
      {"a.b", false},
      {"a b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(labelPattern(text), want) << "label \"" << text << "\"";
  }
}

// Every short text over a small alphabet, and texts around the length limit, get the same
// answer as the label regular expression.
TEST(LabelPatternTest, AgreesWithTheRegularExpression) {
  const std::regex label("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$");
  // The alphabet has ten bytes: the ends of both ASCII ranges, the allowed "-", and bytes that
  // must fail (underscore, dot, upper case, a line feed and one non-ASCII byte).
  const std::string alphabet = "az09-_.A\n\xc3";
  std::vector<std::string> texts = {""};
  // Each round appends every alphabet byte to the texts added in the previous round, [begin, end).
  // After four rounds the set holds every text of up to 4 bytes: 1 + 10 + 100 + 1000 + 10000 =
  // 11111.
  for (size_t begin = 0, length = 0; length < 4; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  // Runs of 61 to 65 characters with an edge added at either end cover the 63-byte limit from both
  // sides, with lengths from 61 to 66.
  for (size_t n : {61, 62, 63, 64, 65}) {
    for (const char* edge : {"", "-", "\n"}) {
      texts.push_back(std::string(n, 'x') + edge);
      texts.push_back(edge + std::string(n, '7'));
    }
  }
  for (const std::string& text : texts) {
    // The regex is in ECMAScript mode without multiline, so "$" does not match before a final line
    // feed; "app1\n" fails both checks.
    EXPECT_EQ(labelPattern(text), std::regex_search(text, label)) << "label \"" << text << "\"";
  }
}

TEST(NormalizeDomainTest, Hostnames) {
  const std::string label63(63, 'b');
  // The base domain is always "example.com", so every message names it.
  const std::vector<Case> cases = {
      {"App1", "app1.example.com"},
      {"app1.", "app1.example.com"},
      {"app1.example.com", "app1.example.com"},
      {"APP1.Example.COM.", "app1.example.com"},
      {"  App1  ", "app1.example.com"},
      {"\tapp1.\t", "app1.example.com"},
      {"\napp1.example.com\n", "app1.example.com"},
      {" \t\nAPP1.Example.COM.\r\n ", "app1.example.com"},
      {"\u3000app1\u00a0", "app1.example.com"},  // Unicode white space is trimmed too
      {"a", "a.example.com"},
      {"0", "0.example.com"},
      {"a--b", "a--b.example.com"},
      {label63, label63 + ".example.com"},
      {"\u212aube", "kube.example.com"},  // Kelvin sign lower-cases to k
      {"a.b.example.com", "error: only one subdomain label is supported under example.com"},
      {"example.com", "error: expected a label like app1 or a hostname under example.com"},
      {"app1.other.org", "error: expected a label like app1 or a hostname under example.com"},
      {"myexample.com", "error: expected a label like app1 or a hostname under example.com"},
      {"app1..", "error: expected a label like app1 or a hostname under example.com"},
      {".example.com", "error: invalid subdomain label \"\""},
      {label63 + "b", "error: invalid subdomain label \"" + label63 + "b\""},
      {"-x", "error: invalid subdomain label \"-x\""},
      {"x-", "error: invalid subdomain label \"x-\""},
      {"app_1", "error: invalid subdomain label \"app_1\""},
      {"-x.example.com", "error: invalid subdomain label \"-x\""},
      {"caf\u00e9", "error: invalid subdomain label \"caf\u00e9\""},
      {"app1\n.example.com", "error: invalid subdomain label \"app1\\n\""},
      {"app\xff", "error: invalid subdomain label \"app\uFFFD\""},
      {"", "error: empty subdomain"},
      {".", "error: empty subdomain"},
      {" \t\n ", "error: empty subdomain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostnameOrError(c.input, "example.com"), c.want) << "subdomain \"" << c.input << "\"";
  }
}

TEST(NormalizeDomainTest, EmptySubdomainIsReportedBeforeTheBaseDomain) {
  // The base domains "com" and "" would both fail on their own, so getting the subdomain error
  // proves the order of the checks.
  for (const char* sub : {"", ".", "  ", "\t\n"}) {
    EXPECT_EQ(hostnameOrError(sub, "com"), "error: empty subdomain") << "\"" << sub << "\"";
    EXPECT_EQ(hostnameOrError(sub, ""), "error: empty subdomain") << "\"" << sub << "\"";
  }
}

TEST(NormalizeDomainTest, NormalisesTheBaseDomainAndPassesItsErrorOn) {
  EXPECT_EQ(hostnameOrError("app1", " Example.COM. "), "app1.example.com");
  EXPECT_EQ(hostnameOrError("app1.example.com", "EXAMPLE.com."), "app1.example.com");
  EXPECT_EQ(hostnameOrError("app1", "com"),
            "error: domain \"com\" must contain at least two labels");
  EXPECT_EQ(hostnameOrError("app1", ""), "error: empty domain");
  EXPECT_EQ(hostnameOrError("app1", "-bad.example.com"), "error: invalid domain label \"-bad\"");
  // Labels may be all digits, so a dotted IPv4 address passes as a base domain.
  EXPECT_EQ(hostnameOrError("web", "127.0.0.1"), "web.127.0.0.1");
}

// The hostname's own rule: whatever normalizeDomain returns normalises to itself.
TEST(NormalizeDomainTest, ResultIsStable) {
  for (const char* sub : {"App1", "APP1.Example.COM.", "\u212aube"}) {
    Result<std::string> first = normalizeDomain(sub, "example.com");
    // gtest evaluates the streamed message only on failure, so error() is read only when first
    // holds an error; ASSERT ends the test there.
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(hostnameOrError(*first, "example.com"), *first);
  }
}

TEST(NormalizeBaseDomainTest, BaseDomains) {
  const std::vector<Case> cases = {
      {"example.com", "example.com"},
      {"Example.COM.", "example.com"},
      {"  Example.COM.\n", "example.com"},
      {"127.0.0.1", "127.0.0.1"},
      {"a.b.c.d.example.com", "a.b.c.d.example.com"},
      {"\u212a8s.io", "k8s.io"},
      {"com", "error: domain \"com\" must contain at least two labels"},
      {"com.", "error: domain \"com\" must contain at least two labels"},
      {"-a", "error: domain \"-a\" must contain at least two labels"},
      {"", "error: empty domain"},
      {" \t\n", "error: empty domain"},
      {".", "error: empty domain"},
      {"example..com", "error: invalid domain label \"\""},
      {".example.com", "error: invalid domain label \"\""},
      {"example.com..", "error: invalid domain label \"\""},
      {"-bad.example.com", "error: invalid domain label \"-bad\""},
      {"-a.-b.com", "error: invalid domain label \"-a\""},
      {"exa mple.com", "error: invalid domain label \"exa mple\""},
      {"ex_ample.com", "error: invalid domain label \"ex_ample\""},
      {"example.com\x01", "error: invalid domain label \"com\\x01\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(baseOrError(c.input), c.want) << "base domain \"" << c.input << "\"";
  }
}

TEST(NormalizeBaseDomainTest, NormalisingTwiceChangesNothing) {
  Result<std::string> once = normalizeBaseDomain(" Example.COM. ");
  ASSERT_TRUE(once);
  EXPECT_EQ(baseOrError(*once), *once);
}

TEST(SanitizeUserTest, UserNames) {
  const std::vector<Case> cases = {
      {"Jane Doe", "jane-doe"},
      {"Jane  Doe", "jane--doe"},
      {"--Jane--", "jane"},
      {"jane.doe", "jane-doe"},
      {"jane_doe", "jane-doe"},
      {"Jos\u00e9", "jos"},
      {"\u00c5sa", "sa"},
      {"Ren\u00e9e Smith", "ren-e-smith"},  // one "-" per character, whatever its byte length
      {"", "user"},
      {"!!!", "user"},
      {"---", "user"},
      {"\u00e9\u00e8\u4e2d\U0001F600", "user"},
      {"\u212a", "k"},
      {"\u212aate", "kate"},
      {"\u0130lker", "ilker"},
      {"ab\xff"
       "cd",
       "ab-cd"},
      {"ab\xe2\x82"
       "cd",
       "ab--cd"},  // two stray bytes of a cut-off character
      {" alice ", "alice"},
      {"Alice42", "alice42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitizeUser(c.input), c.want) << "owner \"" << c.input << "\"";
  }
}

}  // namespace
}  // namespace zellport
