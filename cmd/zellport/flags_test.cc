/*
 * Checks command-line reading against a fixed environment without ending the process, then checks
 * the process-ending wrapper in death tests. Most tests add argument zero through parse. They
 * compare either the whole Options record or the exact standard-error text, which for usage is
 * kFixedUsage built from fixedEnvironment's defaults. Table cases run under SCOPED_TRACE with
 * their bracketed arguments, so a failure names its case. defaultCacheDir is tested on its own
 * over XDG_CACHE_HOME, HOME, TMPDIR and the uid.
 */
#include "cmd/zellport/flags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/zellport/usage.h"
#include "common/build_config.h"

namespace zellport {
namespace {

// A fixed environment: only HOME and the base domain are set.
FlagEnvironment fixedEnvironment() {
  // Only domain, HOME and uid are set, so the cache directory comes from HOME, and server, token,
  // owner and registry URL have no default.
  FlagEnvironment env;
  env.domain = "example.net";
  env.home = "/home/alice";
  env.uid = 1000;
  return env;
}

// The exact usage text for fixedEnvironment, compared byte for byte, so any change to a flag's
// help line or default must be made here too.
const char kFixedUsage[] =
    "Usage of zellport:\n"
    "  -cache-dir string\n"
    "    \tdirectory for downloaded frpc binaries (default \"/home/alice/.cache/zellport\")\n"
    "  -domain string\n"
    "    \tbase tunnel domain; defaults to ZELLPORT_DOMAIN (default \"example.net\")\n"
    "  -duration duration\n"
    "    \trequested reservation duration (default 1h0m0s)\n"
    "  -frpc string\n"
    "    \tpath to an existing frpc binary\n"
    "  -local-host string\n"
    "    \tlocal HTTP host or IP (default \"127.0.0.1\")\n"
    "  -no-reserve\n"
    "    \tskip registry reservation; intended for local development only\n"
    "  -owner string\n"
    "    \treservation owner; defaults to ZELLPORT_OWNER\n"
    "  -p int\n"
    "    \tshorthand for --port\n"
    "  -port int\n"
    "    \tlocal HTTP port to expose\n"
    "  -print-config\n"
    "    \tprint resolved settings before connecting\n"
    "  -registry-url string\n"
    "    \treservation registry base URL; defaults to https://<domain>\n"
    "  -s string\n"
    "    \tshorthand for --subdomain\n"
    "  -server string\n"
    "    \tfrps server host; defaults to the configured domain\n"
    "  -server-port int\n"
    "    \tfrps server port (default 7000)\n"
    "  -subdomain string\n"
    "    \tsubdomain label or full hostname under the configured domain\n"
    "  -token string\n"
    "    \tfrp auth token; defaults to ZELLPORT_TOKEN\n";

// Puts "zellport" first as argument zero, so case tables list only options and the usage names the
// program as kFixedUsage does.
FlagsOutcome parse(std::vector<std::string> args, const FlagEnvironment& env = fixedEnvironment()) {
  args.insert(args.begin(), "zellport");
  return parseCommandLine(args, env);
}

// Brackets each argument so empty and space-filled arguments stay visible in traces: {"-s", ""}
// shows as "[-s][]".
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

// Compares field by field so a failure names the differing field.
void expectSameOptions(const Options& want, const Options& got) {
  EXPECT_EQ(want.subdomain, got.subdomain);
  EXPECT_EQ(want.port, got.port);
  EXPECT_EQ(want.localHost, got.localHost);
  EXPECT_EQ(want.server, got.server);
  EXPECT_EQ(want.domain, got.domain);
  EXPECT_EQ(want.serverPort, got.serverPort);
  EXPECT_EQ(want.token, got.token);
  EXPECT_EQ(want.frpcPath, got.frpcPath);
  EXPECT_EQ(want.cacheDir, got.cacheDir);
  EXPECT_EQ(want.owner, got.owner);
  EXPECT_EQ(want.registryURL, got.registryURL);
  EXPECT_EQ(want.duration, got.duration);
  EXPECT_EQ(want.noReserve, got.noReserve);
  EXPECT_EQ(want.printConfig, got.printConfig);
}

// The record of the fixed environment with nothing given on the command line but "-s app1
// -p 8080".
Options fixedDefaults() {
  // Must agree with kFixedUsage: the cache directory follows from HOME "/home/alice", and the
  // other values are the defaults shown there.
  Options options;
  options.subdomain = "app1";
  options.port = 8080;
  options.localHost = "127.0.0.1";
  options.domain = "example.net";
  options.serverPort = 7000;
  options.cacheDir = "/home/alice/.cache/zellport";
  options.duration = kHour;
  return options;
}

// Each case appends its arguments after "-s app1 -p 8080" and states only its change to
// fixedDefaults.
TEST(ParseCommandLine, ReadsValuesIntoTheRecord) {
  struct Case {
    std::vector<std::string> args;  // after "-s app1 -p 8080"
    std::function<void(Options&)> change;
  };
  // A later option overrides an earlier one. The integer reader accepts "0x1F90", "8_080", "0o17"
  // (15) and the full int32 range. A boolean never takes the next argument: in the "--no-reserve
  // false" case, "false" ends reading, so --print-config is not applied. Durations accept
  // fractions such as "1.5h", ".5h" and "1.h", as well as negative values.
  const std::vector<Case> cases = {
      {{}, [](Options&) {}},
      {{"--owner", "a", "--owner", "b"}, [](Options& o) { o.owner = "b"; }},
      {{"--subdomain", "a", "-s", "b"}, [](Options& o) { o.subdomain = "b"; }},
      {{"-p", "80", "--port", "81"}, [](Options& o) { o.port = 81; }},
      {{"--port", "-1"}, [](Options& o) { o.port = -1; }},
      {{"--port=0x1F90"}, [](Options& o) { o.port = 8080; }},
      {{"--port=8_080"}, [](Options& o) { o.port = 8080; }},
      {{"--port=-2147483648"}, [](Options& o) { o.port = INT32_MIN; }},
      {{"--port=2147483647"}, [](Options& o) { o.port = INT32_MAX; }},
      {{"--server-port", "0o17"}, [](Options& o) { o.serverPort = 15; }},
      {{"--no-reserve", "false", "--print-config"}, [](Options& o) { o.noReserve = true; }},
      {{"--no-reserve=0", "--print-config=T"}, [](Options& o) { o.printConfig = true; }},
      {{"--no-reserve", "--no-reserve=false"}, [](Options&) {}},
      {{"--subdomain", "-p"}, [](Options& o) { o.subdomain = "-p"; }},
      {{"--frpc", "--", "--owner", "x"},
       [](Options& o) {
         // "--frpc" takes the next argument whatever it is, so "--" becomes the path and reading
         // goes on to "--owner x".
         o.frpcPath = "--";
         o.owner = "x";
       }},
      {{"--owner="}, [](Options& o) { o.owner = ""; }},
      {{"-owner=a=b"}, [](Options& o) { o.owner = "a=b"; }},
      {{"--local-host", " ::1 ", "--server", "frps.example.org", "--server-port=7443"},
       [](Options& o) {
         o.localHost = " ::1 ";
         o.server = "frps.example.org";
         o.serverPort = 7443;
       }},
      {{"--token", "t", "--cache-dir", "/c", "--registry-url", "http://r", "--domain", "D"},
       [](Options& o) {
         o.token = "t";
         o.cacheDir = "/c";
         o.registryURL = "http://r";
         o.domain = "D";
       }},
      {{"--duration=90m"}, [](Options& o) { o.duration = 90 * kMinute; }},
      {{"--duration=1.5h"}, [](Options& o) { o.duration = 90 * kMinute; }},
      {{"--duration=0"}, [](Options& o) { o.duration = 0; }},
      {{"--duration=-2h"}, [](Options& o) { o.duration = -2 * kHour; }},
      {{"--duration=.5h"}, [](Options& o) { o.duration = 30 * kMinute; }},
      {{"--duration", "1.h"}, [](Options& o) { o.duration = kHour; }},
      // Reading stops at the first non-option, at "-" and after "--".
      {{"app2", "--port", "80"}, [](Options&) {}},
      {{"-", "--port", "80"}, [](Options&) {}},
      {{"", "--port", "80"}, [](Options&) {}},
      {{"--", "--port", "80"}, [](Options&) {}},
      {{"--", "-x"}, [](Options&) {}},
  };
  // The last five cases stop at "app2", "-", "" or "--", so the trailing "--port 80" never
  // overrides 8080 and "-x" is never reported.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-s", "app1", "-p", "8080"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(describe(args));
    FlagsOutcome outcome = parse(args);
    ASSERT_TRUE(std::holds_alternative<FlagsParsed>(outcome));
    Options want = fixedDefaults();
    c.change(want);
    expectSameOptions(want, std::get<FlagsParsed>(outcome).options);
  }
}

// "0" and "-0" count as no port, and an empty -s counts as no subdomain. Options after a
// non-option or "--" are never seen, so a later --subdomain does not count.
TEST(ParseCommandLine, ChecksSubdomainThenPort) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "missing --subdomain"},
      {{"--subdomain", "app1"}, "missing --port"},
      {{"-s", "app1", "--port", "0"}, "missing --port"},
      {{"-s", "app1", "--port", "-0"}, "missing --port"},
      {{"--port", "80"}, "missing --subdomain"},
      {{"--port", "80", "-s", ""}, "missing --subdomain"},
      {{"app1", "--port", "80"}, "missing --subdomain"},
      {{"--", "--subdomain", "x", "--port", "80"}, "missing --subdomain"},
      {{"-s", "a", "app1", "--port", "80"}, "missing --port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    FlagsOutcome outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<FlagsCheckFailed>(outcome));
    EXPECT_EQ(c.error, std::get<FlagsCheckFailed>(outcome).error.message());
  }
}

// Each case expects its message line, a newline and then the whole usage text, all in one string.
TEST(ParseCommandLine, ReportsTheFirstMalformedArgumentWithTheUsageText) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Lookup is exact and case-sensitive: there is no prefix matching ("--dom") and no bundling of
  // shorthands ("-sp"). "08080" is rejected while "0x1F90" is read, and quote escapes control and
  // non-ASCII bytes. A duration needs a unit unless it is "0", so "10", "00" and "1h30" fail.
  const std::vector<Case> cases = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"--Port", "1"}, "flag provided but not defined: -Port"},
      {{"--dom", "a"}, "flag provided but not defined: -dom"},
      {{"-sp", "a"}, "flag provided but not defined: -sp"},
      {{"---port=1"}, "bad flag syntax: ---port=1"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--frpc"}, "flag needs an argument: -frpc"},
      {{"-s", "a", "-p"}, "flag needs an argument: -p"},
      {{"--duration"}, "flag needs an argument: -duration"},
      {{"--port=08080"}, "invalid value \"08080\" for flag -port: parse error"},
      {{"--port", "2147483648"}, "invalid value \"2147483648\" for flag -port: value out of range"},
      {{"-p", "-2147483649"}, "invalid value \"-2147483649\" for flag -p: value out of range"},
      {{"--port="}, "invalid value \"\" for flag -port: parse error"},
      {{"--server-port", "eighty"}, "invalid value \"eighty\" for flag -server-port: parse error"},
      {{"--port", "\x01\"\xff"}, "invalid value \"\\x01\\\"\\xff\" for flag -port: parse error"},
      {{"--no-reserve=yes"}, "invalid boolean value \"yes\" for -no-reserve: parse error"},
      {{"--print-config="}, "invalid boolean value \"\" for -print-config: parse error"},
      {{"--duration=10"}, "invalid value \"10\" for flag -duration: parse error"},
      {{"--duration=00"}, "invalid value \"00\" for flag -duration: parse error"},
      {{"--duration=1d"}, "invalid value \"1d\" for flag -duration: parse error"},
      {{"--duration=1h30"}, "invalid value \"1h30\" for flag -duration: parse error"},
      {{"--duration="}, "invalid value \"\" for flag -duration: parse error"},
      // Only the first error counts, and an error before a help request wins.
      {{"-x", "-y"}, "flag provided but not defined: -x"},
      {{"-x", "-h"}, "flag provided but not defined: -x"},
      {{"--port=x", "--help"}, "invalid value \"x\" for flag -port: parse error"},
  };
  // In the "-s a -p" case the usage still equals kFixedUsage, so options applied before an error
  // do not change the defaults shown.
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    FlagsOutcome outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<FlagsMalformed>(outcome));
    EXPECT_EQ(c.line + "\n" + kFixedUsage, std::get<FlagsMalformed>(outcome).stderrText);
  }
}

// Help with an attached value, or after valid options, still gives usage. Reading returns before
// the subdomain and port checks run.
TEST(ParseCommandLine, HelpRequestsGiveTheUsageText) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"}, {"-help"}, {"--help"}, {"--help=1"}, {"--h=no"}, {"-s", "a", "-p", "80", "-h"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(describe(args));
    FlagsOutcome outcome = parse(args);
    ASSERT_TRUE(std::holds_alternative<FlagsUsage>(outcome));
    EXPECT_EQ(kFixedUsage, std::get<FlagsUsage>(outcome).stderrText);
  }
}

// Argument zero appears as given, path included, on the first usage line.
TEST(ParseCommandLine, UsageNamesTheProgramAsInvoked) {
  FlagsOutcome outcome = parseCommandLine({"./build/zellport", "-h"}, fixedEnvironment());
  ASSERT_TRUE(std::holds_alternative<FlagsUsage>(outcome));
  EXPECT_EQ(0u, std::get<FlagsUsage>(outcome).stderrText.find("Usage of ./build/zellport:\n"));
}

// Without even argument zero, nothing is read and the first check fails.
TEST(ParseCommandLine, EmptyArgumentListReadsNoOptions) {
  FlagsOutcome outcome = parseCommandLine({}, fixedEnvironment());
  ASSERT_TRUE(std::holds_alternative<FlagsCheckFailed>(outcome));
  EXPECT_EQ("missing --subdomain", std::get<FlagsCheckFailed>(outcome).error.message());
}

// The token never appears, even when set. Owner, server and registry URL from the environment
// appear as quoted defaults, with '"' and newline escaped. "--owner bob" comes after --help and is
// never read.
TEST(ParseCommandLine, UsageShowsEnvironmentDefaultsButNeverTheToken) {
  FlagEnvironment env = fixedEnvironment();
  env.token = "s3cret";
  env.owner = "al\"ice\n";
  env.server = "frps.example.org";
  env.registryURL = "https://r.example.org";
  FlagsOutcome outcome = parse({"--help", "--owner", "bob"}, env);
  ASSERT_TRUE(std::holds_alternative<FlagsUsage>(outcome));
  const std::string& text = std::get<FlagsUsage>(outcome).stderrText;
  EXPECT_EQ(std::string::npos, text.find("s3cret"));
  EXPECT_NE(std::string::npos,
            text.find("  -token string\n    \tfrp auth token; defaults to ZELLPORT_TOKEN\n"));
  EXPECT_NE(std::string::npos,
            text.find("defaults to ZELLPORT_OWNER (default \"al\\\"ice\\n\")\n"));
  EXPECT_NE(std::string::npos, text.find("configured domain (default \"frps.example.org\")\n"));
  EXPECT_NE(std::string::npos, text.find("https://<domain> (default \"https://r.example.org\")\n"));
}

// Options read before -h do not change the defaults shown.
TEST(ParseCommandLine, UsageShowsDefaultsFixedBeforeReading) {
  FlagsOutcome outcome = parse({"--domain", "other.org", "--owner", "bob", "-h"});
  ASSERT_TRUE(std::holds_alternative<FlagsUsage>(outcome));
  EXPECT_EQ(kFixedUsage, std::get<FlagsUsage>(outcome).stderrText);
}

// With only HOME set, the domain falls back to the build's default base domain and the other
// environment-fed fields stay empty. Once set, each variable is taken unchanged, and --cache-dir
// overrides the computed default.
TEST(ParseCommandLine, DefaultsComeFromTheEnvironment) {
  FlagEnvironment env;
  env.home = "/home/u";
  {
    FlagsOutcome outcome = parse({"-s", "a", "-p", "1"}, env);
    ASSERT_TRUE(std::holds_alternative<FlagsParsed>(outcome));
    const Options& o = std::get<FlagsParsed>(outcome).options;
    EXPECT_EQ(std::string(build::defaultBaseDomain()), o.domain);
    EXPECT_EQ("", o.server);
    EXPECT_EQ("", o.token);
    EXPECT_EQ("", o.owner);
    EXPECT_EQ("", o.registryURL);
    EXPECT_EQ("/home/u/.cache/zellport", o.cacheDir);
  }
  env.domain = "  ";  // taken unchanged; the hostname rules reject it later
  env.server = "S";
  env.token = "T";
  env.owner = "O";
  env.registryURL = "R";
  env.xdgCacheHome = "/x";
  FlagsOutcome outcome = parse({"-s", "a", "-p", "1", "--cache-dir", "/given"}, env);
  ASSERT_TRUE(std::holds_alternative<FlagsParsed>(outcome));
  const Options& o = std::get<FlagsParsed>(outcome).options;
  EXPECT_EQ("  ", o.domain);
  EXPECT_EQ("S", o.server);
  EXPECT_EQ("T", o.token);
  EXPECT_EQ("O", o.owner);
  EXPECT_EQ("R", o.registryURL);
  EXPECT_EQ("/given", o.cacheDir);
}

TEST(DefaultCacheDir, PrefersXdgThenHomeThenTheTemporaryDirectory) {
  struct Case {
    std::string xdg, home, tmpdir;
    unsigned uid;
    std::string want;
  };
  // The expected paths show joinPath collapsing duplicate slashes, "." and "..", and dropping a
  // trailing slash. A relative HOME or TMPDIR gives a relative result. A relative XDG_CACHE_HOME
  // skips HOME and goes to the temporary directory. The largest unsigned uid is printed in full.
  const std::vector<Case> cases = {
      {"/var/cache/u/", "/home/u", "", 1000, "/var/cache/u/zellport"},
      {"/var//cache/./u/../v", "", "", 1000, "/var/cache/v/zellport"},
      {"/", "", "", 1000, "/zellport"},
      {"rel/cache", "/home/u", "", 1000, "/tmp/zellport-1000"},
      {"rel/cache", "/home/u", "/scratch", 7, "/scratch/zellport-7"},
      {"", "/home/u", "/scratch", 1000, "/home/u/.cache/zellport"},
      {"", "/home/u/", "", 1000, "/home/u/.cache/zellport"},
      {"", "/", "", 1000, "/.cache/zellport"},
      {"", "home/u", "", 1000, "home/u/.cache/zellport"},
      {"", ".", "", 1000, ".cache/zellport"},
      {"", "", "", 1000, "/tmp/zellport-1000"},
      {"", "", "/scratch/", 1000, "/scratch/zellport-1000"},
      {"", "", "scratch/..", 0, "zellport-0"},
      {"", "", "/", 4294967295u, "/zellport-4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("XDG_CACHE_HOME=" + c.xdg + " HOME=" + c.home + " TMPDIR=" + c.tmpdir);
    FlagEnvironment env;
    env.xdgCacheHome = c.xdg;
    env.home = c.home;
    env.tmpdir = c.tmpdir;
    env.uid = c.uid;
    EXPECT_EQ(c.want, defaultCacheDir(env));
  }
}

// The process-ending edge: usage exits 0, a malformed line 2, both writing to standard error.
TEST(ParseFlagsDeathTest, EndsTheProcessForUsageAndMalformedLines) {
  // The threadsafe style re-runs the test binary for each death statement, so the child starts
  // from a fresh process rather than a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char program[] = "zellport";
  char help[] = "-help";
  char unknown[] = "--nope";
  char* helpArgs[] = {program, help, nullptr};
  char* unknownArgs[] = {program, unknown, nullptr};
  // Both patterns are anchored at the start of standard error, so the usage line, or the message
  // line for the unknown flag, must come first.
  EXPECT_EXIT((void)parseFlags(2, helpArgs), ::testing::ExitedWithCode(0), "^Usage of zellport:\n");
  EXPECT_EXIT((void)parseFlags(2, unknownArgs), ::testing::ExitedWithCode(2),
              "^flag provided but not defined: -nope\nUsage of zellport:\n");
}

TEST(ParseFlags, ReturnsTheCheckErrors) {
  char program[] = "zellport";
  char s[] = "-s";
  char app[] = "app1";
  char* args[] = {program, s, app, nullptr};
  // A check failure is returned instead of ending the process, so this runs in-process.
  Result<Options> result = parseFlags(3, args);
  ASSERT_FALSE(result);
  EXPECT_EQ("missing --port", result.error().message());
  // An argc of 0 with only the null terminator gives an empty list, which fails the subdomain
  // check.
  char* none[] = {nullptr};
  Result<Options> empty = parseFlags(0, none);
  ASSERT_FALSE(empty);
  EXPECT_EQ("missing --subdomain", empty.error().message());
}

}  // namespace
}  // namespace zellport
