// End to end: the real zellport launcher reserving with the real zellport-registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registryd/registry_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::envVar;
using testing::ProcessResult;
using testing::ProcessSetup;
using testing::TempDir;

class LauncherEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(dir_.sub("tokens"), "ci token-ci\nbob token-bob\n"); }

  ProcessResult launch(const RegistryProcess& reg, const std::string& token,
                       const std::string& owner, const std::string& label) {
    ProcessSetup setup;
    setup.argv = {ZELLPORT_LAUNCHER_BIN,
                 "--domain",
                 "example.com",
                 "--registry-url",
                 reg.url(),
                 "--frpc",
                 "/bin/true",
                 "-s",
                 label,
                 "-p",
                 "3000"};
    setup.env = {envVar("ZELLPORT_TOKEN", token), envVar("ZELLPORT_OWNER", owner),
                envVar("HOME", dir_.path())};
    return testing::runProcess(setup);
  }

  TempDir dir_;
};

TEST_F(LauncherEndToEnd, GrantedRunsAndTakenFails) {
  RegistryProcess reg(dir_);
  ProcessResult first = launch(reg, "token-ci", "Alice Smith", "app1");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("https://app1.example.com"), std::string::npos) << first.out;

  // The same owner again renews.
  ProcessResult again = launch(reg, "token-ci", "Alice Smith", "app1");
  EXPECT_EQ(again.exitCode, 0) << again.err;

  ProcessResult taken = launch(reg, "token-bob", "bob", "app1");
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_EQ(taken.err, "zellport: app1.example.com is already reserved by Alice Smith\n");

  ProcessResult unknown = launch(reg, "token-nope", "bob", "app2");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "zellport: reserve app2.example.com failed: HTTP 401 unknown token\n");

  // frps then lets the launcher's frpc user (made from the owner) open the reserved name.
  auto plugin =
      reg.client().Post("/frps-plugin?version=0.1.0&op=NewProxy",
                        R"({"content":{"user":{"user":"alice-smith","metas":{"token":"token-ci"}},)"
                        R"("proxy_name":"alice-smith.app1","proxy_type":"http",)"
                        R"("custom_domains":["app1.example.com"]}})",
                        "application/json");
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->body, R"({"reject":false,"unchange":true})");
}

}  // namespace
}  // namespace zellport
