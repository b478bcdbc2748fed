// What a user sees of the reservation: the one failure line, nothing else printed, no
// configuration file left behind. frpc is /bin/true, so nothing is provisioned.
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/local_server.h"
#include "tests/support/process.h"
#include "tests/support/raw_server.h"
#include "tests/support/temp_dir.h"

namespace zellport::testing {
namespace {

// Each test gets its own TMPDIR and HOME. tmp_ is the directory the tests later check for leftover
// configuration files, and home_ is also the working directory of the launched program.
class ReserveBlackBoxTest : public ::testing::Test {
 protected:
  // zellport -s app1 -p 8080 --frpc /bin/true --print-config with `registryURL`.
  ProcessResult launch(const std::string& registryURL, const std::string& token = "secret") {
    ProcessSetup setup;
    // The registry comes only from --registry-url. setup.env replaces the whole environment, so
    // the domain, token and owner reach the program only through the ZELLPORT_ variables below,
    // and PATH is unset.
    setup.argv = {ZELLPORT_BINARY,  "-s",       "app1",      "-p",
                 "8080",           "--frpc",   "/bin/true", "--print-config",
                 "--registry-url", registryURL};
    setup.env = {envVar("TMPDIR", tmp_.path()), envVar("HOME", home_.path()),
                envVar("ZELLPORT_DOMAIN", "example.com"), envVar("ZELLPORT_TOKEN", token),
                envVar("ZELLPORT_OWNER", "alice")};
    setup.cwd = home_.path();
    return runProcess(setup);
  }

  TempDir tmp_;
  TempDir home_;
};

TEST_F(ReserveBlackBoxTest, FailedReservationPrintsOneLineAndLeavesNoFile) {
  LocalServer srv;
  // The first path segment is the status the handler answers with. "/409/v1/reservations" gets 409
  // and a JSON owner. "/503/v1/reservations" gets 503 and a text body. The first case gives its
  // registry URL a trailing slash and still expects the owner message from this handler.
  srv.server().Post(R"(/(\d+)/v1/reservations)",
                    [](const httplib::Request& req, httplib::Response& res) {
                      res.status = std::stoi(req.matches[1]);
                      if (res.status == 409) {
                        res.set_content(R"({"owner":"bob"})", "application/json");
                      } else {
                        // The whitespace around the text lets the expected "HTTP 503 registry is
                        // down" line show that the body is trimmed before it is printed.
                        res.set_content("\n registry is down \n", "text/plain");
                      }
                    });
  srv.start();
  // Nothing listens on this port, so connecting to it is refused. The URL is built before the
  // cases so that the expected message can include the exact port.
  int refused = unusedPort();
  std::string refusedURL = "http://127.0.0.1:" + std::to_string(refused);
  // Each expected line is the whole of standard error. The fourth case puts a carriage return in
  // the token, which the client rejects as an Authorization value before sending anything. The
  // fifth case has no scheme, so parsing the URL fails and the reservation is never named.
  struct Case {
    std::string registryURL, token, line;
  } cases[] = {
      {srv.url("/409/"), "secret", "zellport: app1.example.com is already reserved by bob\n"},
      {srv.url("/503"), "secret",
       "zellport: reserve app1.example.com failed: HTTP 503 registry is down\n"},
      {refusedURL, "secret",
       "zellport: reserve app1.example.com: Post \"" + refusedURL +
           "/v1/reservations\": dial tcp 127.0.0.1:" + std::to_string(refused) +
           ": connect: connection refused\n"},
      {srv.url("/409"), "sec\rret",
       "zellport: reserve app1.example.com: Post \"" + srv.url("/409/v1/reservations") +
           "\": net/http: invalid header field value for \"Authorization\"\n"},
      {"registry.example.com", "secret",
       "zellport: parse \"registry.example.com/v1/reservations\": missing protocol scheme\n"},
  };
  for (const auto& c : cases) {
    ProcessResult result = launch(c.registryURL, c.token);
    EXPECT_EQ(result.exitCode, 1) << c.registryURL;
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(result.out, "") << c.registryURL;  // neither settings nor the "Exposing" line
    // tmp_ must stay empty after a failure: a configuration file written before the reservation
    // was refused would show up here.
    EXPECT_EQ(listDir(tmp_.path()), std::vector<std::string>{}) << c.registryURL;
  }
}

// A 201 lets the run continue to the "Exposing" line and exit 0. Even then no configuration file
// remains in tmp_.
TEST_F(ReserveBlackBoxTest, GrantedReservationGoesOn) {
  LocalServer srv;
  srv.server().Post("/v1/reservations",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  srv.start();
  ProcessResult result = launch(srv.url());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Exposing http://127.0.0.1:8080 at https://app1.example.com\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(listDir(tmp_.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zellport::testing
