// Black-box tests: the zellport-registry binary, over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "registryd/registry_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_ca.h"

namespace zellport {
namespace {

using testing::ProcessSetup;
using testing::TempDir;
using testing::writeFile;

httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

std::string reserveBody(const std::string& owner, const std::string& duration = "1h0m0s") {
  return R"({"domain":"app1.example.com","duration":")" + duration + R"(","owner":")" + owner +
         R"("})";
}

class RegistryServerTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir_.sub("tokens"), "ci token-ci\nbob token-bob\n"); }
  TempDir dir_;
};

TEST_F(RegistryServerTest, ServesTheApi) {
  RegistryProcess reg(dir_);
  auto cli = reg.client();
  auto granted =
      cli.Post("/v1/reservations", bearer("token-ci"), reserveBody("alice"), "application/json");
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->status, 201);
  auto taken =
      cli.Post("/v1/reservations", bearer("token-bob"), reserveBody("bob"), "application/json");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 409);
  EXPECT_NE(taken->body.find(R"("owner":"alice")"), std::string::npos) << taken->body;
  auto tooLong = cli.Post("/v1/reservations", bearer("token-ci"), reserveBody("alice", "3h"),
                          "application/json");
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->status, 400);
  EXPECT_EQ(tooLong->body, "duration 3h0m0s is longer than the maximum 2h0m0s\n");
  auto anonymous = cli.Post("/v1/reservations", reserveBody("alice"), "application/json");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(anonymous->get_header_value("WWW-Authenticate"), "Bearer");

  auto oversized = cli.Post("/v1/reservations", bearer("token-ci"), std::string(65 * 1024, ' '),
                            "application/json");
  ASSERT_TRUE(oversized);
  EXPECT_EQ(oversized->status, 413);

  auto plugin = cli.Post("/frps-plugin?version=0.1.0&op=NewProxy",
                         R"({"content":{"user":{"user":"alice","metas":{"token":"token-ci"}},)"
                         R"("custom_domains":["app1.example.com"]}})",
                         "application/json");
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->status, 200);
  EXPECT_EQ(plugin->body, R"({"reject":false,"unchange":true})");

  auto refused = cli.Delete("/v1/reservations/app1.example.com", bearer("token-bob"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto released = cli.Delete("/v1/reservations/app1.example.com", bearer("token-ci"));
  ASSERT_TRUE(released);
  EXPECT_EQ(released->status, 204);

  auto health = cli.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto unknown = cli.Get("/nowhere");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body, "not found\n");

  auto result = reg.stop();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Tokens never reach the log.
  EXPECT_EQ(result.err.find("token-ci"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("granted app1.example.com to \"alice\" (token ci)"), std::string::npos)
      << result.err;
}

TEST_F(RegistryServerTest, ManyClientsRacingForOneNameGetOneGrant) {
  RegistryProcess reg(dir_);
  constexpr int kClients = 12;
  std::atomic<int> created{0}, conflicts{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      auto cli = reg.client();
      auto r = cli.Post("/v1/reservations", bearer(i % 2 ? "token-ci" : "token-bob"),
                        reserveBody("owner" + std::to_string(i)), "application/json");
      if (r && r->status == 201)
        ++created;
      else if (r && r->status == 409)
        ++conflicts;
      else
        ++other;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(conflicts.load(), kClients - 1);
  EXPECT_EQ(other.load(), 0);
}

TEST_F(RegistryServerTest, ReadsTheTokensFileAgainWhenItChanges) {
  RegistryProcess reg(dir_);
  auto cli = reg.client();
  auto before =
      cli.Post("/v1/reservations", bearer("token-new"), reserveBody("carol"), "application/json");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 401);
  writeFile(dir_.sub("tokens"), "carol token-new\n");
  auto after =
      cli.Post("/v1/reservations", bearer("token-new"), reserveBody("carol"), "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 201);
  auto revoked =
      cli.Post("/v1/reservations", bearer("token-ci"), reserveBody("alice"), "application/json");
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 401);
}

TEST_F(RegistryServerTest, APortInUseIsOneClearLine) {
  RegistryProcess first(dir_);
  std::string addr = "127.0.0.1:" + std::to_string(first.port());
  auto second = testing::runProcess(registrySpec(dir_, {"--listen", addr}));
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, "zellport-registry: listen " + addr + ": address already in use\n");
}

TEST_F(RegistryServerTest, StartupFailures) {
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string err;
  };
  std::string tokens = dir_.sub("tokens");
  for (const Case& c : std::vector<Case>{
           {{kRegistry},
            2,
            "zellport-registry: missing --tokens\nRun 'zellport-registry --help' for usage.\n"},
           {{kRegistry, "--tokens", tokens, "--port", "1"},
            2,
            "zellport-registry: unknown option --port\n"
            "Run 'zellport-registry --help' for usage.\n"},
           {{kRegistry, "--tokens", tokens, "--domain", "com"},
            2,
            "zellport-registry: invalid --domain: domain \"com\" must contain at least two "
            "labels\nRun 'zellport-registry --help' for usage.\n"},
           {{kRegistry, "--tokens", dir_.sub("missing")},
            1,
            "zellport-registry: open " + dir_.sub("missing") + ": no such file or directory\n"},
           {{kRegistry, "--tokens", tokens, "--db", dir_.sub("no/such/dir.db")},
            1,
            "zellport-registry: open database " + dir_.sub("no/such/dir.db") +
                ": unable to open database file\n"},
           {{kRegistry, "--tokens", tokens, "--db", dir_.sub("r.db"), "--listen", "127.0.0.1:0",
             "--cert", dir_.sub("nocert.pem"), "--key", tokens},
            1,
            "zellport-registry: open " + dir_.sub("nocert.pem") + ": no such file or directory\n"},
       }) {
    ProcessSetup setup;
    setup.argv = c.argv;
    auto r = testing::runProcess(setup);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.argv.back();
    EXPECT_EQ(r.err, c.err) << c.argv.back();
  }
  ProcessSetup help;
  help.argv = {kRegistry, "--help"};
  auto r = testing::runProcess(help);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("Usage: zellport-registry --tokens FILE [options]\n")) << r.out;
}

// HTTPS with a certificate from a CA the test makes and trusts.
TEST_F(RegistryServerTest, ServesHttps) {
  auto certs = testing::makeTestCertificates(dir_.path());
  ASSERT_FALSE(certs.certFile.empty());
  RegistryProcess reg(
      dir_, {"--listen", "127.0.0.1:0", "--cert", certs.certFile, "--key", certs.keyFile});
  EXPECT_EQ(reg.url(), "https://127.0.0.1:" + std::to_string(reg.port()));
  httplib::SSLClient cli("127.0.0.1", reg.port());
  cli.set_ca_cert_path(certs.caFile.c_str());
  cli.enable_server_certificate_verification(true);
  auto granted =
      cli.Post("/v1/reservations", bearer("token-ci"), reserveBody("alice"), "application/json");
  ASSERT_TRUE(granted) << httplib::to_string(granted.error());
  EXPECT_EQ(granted->status, 201);
}

}  // namespace
}  // namespace zellport
