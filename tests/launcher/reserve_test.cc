// The reservation's place in the sequence, against a registry on the loopback interface.
#include <signal.h>

#include <sstream>

#include "tests/launcher/fake_registry.h"
#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

using ReserveTest = LauncherTest;

TEST_F(ReserveTest, AFailedReservationLeavesNoFileAndPrintsNothing) {
  FakeRegistry registry(409, "{\"owner\":\"bob\"}");
  env_["ZELLPORT_REGISTRY_URL"] = registry.url();
  ProcessResult result =
      run({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC, "--print-config"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "zellport: app1.example.com is already reserved by bob\n");
  EXPECT_EQ(result.out, "");
  expectTmpEmpty();
}

TEST_F(ReserveTest, PrintConfigNamesTheOwnerWhenReserving) {
  FakeRegistry registry(201, "{}");
  env_["ZELLPORT_REGISTRY_URL"] = registry.url();
  ProcessResult result =
      run({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC, "--print-config"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string("server: example.com:7000\n"
                                    "local:  http://127.0.0.1:8080\n"
                                    "public: https://app1.example.com\n"
                                    "frpc:   ") +
                            STANDIN_FRPC +
                            "\nowner:  alice\n"
                            "Exposing http://127.0.0.1:8080 at https://app1.example.com\n");
  expectTmpEmpty();
}

// The reservation loads libcurl and OpenSSL, which cannot be unloaded; the launcher leaves that
// to a helper process, so that it does not carry them while it waits on frpc.
TEST_F(ReserveTest, TheLauncherHoldsNoNetworkLibrariesWhileFrpcRuns) {
  FakeRegistry registry(201, "{}");
  env_["ZELLPORT_REGISTRY_URL"] = registry.url();
  const std::string ready = work_.sub("ready");
  env_["STANDIN_READY"] = ready;
  env_["STANDIN_SLEEP"] = "60";
  Child launcher(setup({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC}));
  const int frpcPid = waitForStandin(ready);
  ASSERT_GT(frpcPid, 0);

  std::istringstream maps(readFile("/proc/" + std::to_string(launcher.pid()) + "/maps"));
  std::string line, held;
  int mapped = 0;
  for (; std::getline(maps, line); ++mapped) {
    for (const char* library : {"libcurl", "libcrypto", "libssl"}) {
      if (line.find(library) != std::string::npos) held += line + "\n";
    }
  }
  EXPECT_EQ(held, "");
  EXPECT_GT(mapped, 0) << "the launcher's memory map could not be read";

  launcher.signal(SIGTERM);
  ProcessResult result = launcher.wait();
  EXPECT_EQ(result.err, "zellport: signal: killed\n");
  if (processExists(frpcPid)) ::kill(frpcPid, SIGKILL);
  expectTmpEmpty();
}

// Before the cancellation is armed, SIGINT and SIGTERM end the launcher at once, and the
// configuration file written before the reservation stays behind.
TEST_F(ReserveTest, ASignalDuringTheReservationEndsTheLauncherAtOnce) {
  for (int sig : {SIGINT, SIGTERM}) {
    FakeRegistry registry(201, "{}", /*hold=*/true);
    env_["ZELLPORT_REGISTRY_URL"] = registry.url();
    Child launcher(setup({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC}));
    registry.waitForRequest();
    launcher.signal(sig);
    ProcessResult result = launcher.wait();
    EXPECT_EQ(result.termSignal, sig);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    std::vector<std::string> left = listDir(tmp_.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("zellport-frpc-", 0), 0u) << left[0];
    ::unlink(tmp_.sub(left[0]).c_str());
  }
}

}  // namespace
}  // namespace zellport::testing
