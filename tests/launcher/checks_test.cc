// The order of the launcher's own checks, and the settings lines.
#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

using ChecksTest = LauncherTest;

// Each case fails two checks at once, and only the earlier one is reported: domain before
// subdomain label, label before port, port before token, token before owner. For example, the
// first case has a bad label and the one-label domain "com", yet only the domain line appears.
// Port "0" reads as a missing port, while -1 and 65536 are invalid. The --no-reserve case shows
// the token is still required without a reservation.
TEST_F(ChecksTest, OnlyTheFirstFaultIsReported) {
  const std::string noToken = "zellport: missing auth token; set ZELLPORT_TOKEN or pass --token\n";
  const std::string noOwner = "zellport: missing owner; set ZELLPORT_OWNER or pass --owner\n";
  struct Case {
    std::vector<std::string> args;
    std::string token, owner;
    std::string want;
  } cases[] = {
      {{"-s", "bad_label", "-p", "80", "--domain", "com"},
       "",
       "",
       "zellport: domain \"com\" must contain at least two labels\n"},
      {{"-s", "app1", "-p", "-1", "--domain", "com"},
       "",
       "",
       "zellport: domain \"com\" must contain at least two labels\n"},
      {{"-s", "bad_label", "-p", "80"},
       "",
       "",
       "zellport: invalid subdomain label \"bad_label\"\n"},
      {{"-s", "bad_label", "-p", "-1"},
       "",
       "",
       "zellport: invalid subdomain label \"bad_label\"\n"},
      {{"-s", "app1", "-p", "0"}, "", "", "zellport: missing --port\n"},
      {{"-s", "app1", "-p", "-1"}, "", "", "zellport: invalid --port -1\n"},
      {{"-s", "app1", "-p", "65536"}, "", "", "zellport: invalid --port 65536\n"},
      {{"-s", "app1", "-p", "80"}, "", "", noToken},
      {{"-s", "app1", "-p", "80", "--no-reserve"}, "", "", noToken},
      {{"-s", "app1", "-p", "80"}, "secret", "", noOwner},
  };
  for (const Case& c : cases) {
    // An empty value drops the variable from the environment entirely, because setup skips empty
    // entries, so the fixture's "secret" and "alice" do not apply.
    env_["ZELLPORT_TOKEN"] = c.token;
    env_["ZELLPORT_OWNER"] = c.owner;
    ProcessResult result = run(c.args);
    // args[1] and args[3] are the subdomain and port, which identify the failing case.
    EXPECT_EQ(result.err, c.want) << c.args[1] << " " << c.args[3];
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // A refused run must not have written a configuration file into TMPDIR.
    expectTmpEmpty();
  }
}

// 65535 and 1 are the two ends of the accepted port range, appended after the -p 8080 that
// standinArgs already passes.
TEST_F(ChecksTest, EdgeValuesThatPass) {
  struct Case {
    std::vector<std::string> more;
    std::string token, owner;
  } cases[] = {
      {{"-p", "65535"}, "secret", "alice"},
      {{"-p", "1"}, "secret", "alice"},
      {{}, "secret", ""},    // no owner is needed without a reservation
      {{}, "   ", "alice"},  // only an empty token is refused
  };
  for (const Case& c : cases) {
    env_["ZELLPORT_TOKEN"] = c.token;
    env_["ZELLPORT_OWNER"] = c.owner;
    ProcessResult result = run(standinArgs(c.more));
    // more[1] is the port value, when the case has one.
    EXPECT_EQ(result.err, "") << (c.more.empty() ? "" : c.more[1]);
    EXPECT_EQ(result.exitCode, 0);
    // Even a successful run removes its configuration file once frpc has ended.
    expectTmpEmpty();
  }
}

// The domain "Example.COM." comes out lowercased and without its trailing dot, while --server
// keeps its case. "App2.Example.com" becomes the subdomain app2. The defaults are port 7000 and
// host 127.0.0.1. The Exposing line still follows the settings, so --print-config does not stop
// the run.
TEST_F(ChecksTest, PrintConfigShowsTheDerivedSettings) {
  const std::string frpc = std::string("frpc:   ") + STANDIN_FRPC + "\n";
  struct Case {
    std::string domain;
    std::vector<std::string> more;
    std::string want;
  } cases[] = {
      {"Example.COM.",
       {},
       "server: example.com:7000\nlocal:  http://127.0.0.1:8080\n"
       "public: https://app1.example.com\n" +
           frpc + "Exposing http://127.0.0.1:8080 at https://app1.example.com\n"},
      {"example.com",
       {"--server", "FRPS.Example.COM", "--server-port", "7001", "--local-host", "localhost", "-p",
        "3000", "-s", "App2.Example.com"},
       "server: FRPS.Example.COM:7001\nlocal:  http://localhost:3000\n"
       "public: https://app2.example.com\n" +
           frpc + "Exposing http://localhost:3000 at https://app2.example.com\n"},
  };
  for (const Case& c : cases) {
    // This overrides the fixture's example.com for the run.
    env_["ZELLPORT_DOMAIN"] = c.domain;
    std::vector<std::string> more = c.more;
    more.push_back("--print-config");
    ProcessResult result = run(standinArgs(more));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.want);
    EXPECT_EQ(result.exitCode, 0);
  }
}

}  // namespace
}  // namespace zellport::testing
