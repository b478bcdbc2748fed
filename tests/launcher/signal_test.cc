// SIGINT and SIGTERM while frpc runs.
#include <signal.h>

#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

class SignalTest : public LauncherTest {
 protected:
  // Starts the launcher with a stand-in that sleeps, sends `signals` to the launcher alone
  // once the stand-in runs, and checks that frpc was killed and the file removed.
  void interruptRunningFrpc(const std::vector<int>& signals) {
    std::string ready = work_.sub("ready");
    env_["STANDIN_READY"] = ready;
    env_["STANDIN_SLEEP"] = "60";
    Child launcher(setup(standinArgs()));
    int frpcPid = waitForStandin(ready);
    ASSERT_GT(frpcPid, 0);
    for (int sig : signals) launcher.signal(sig);
    ProcessResult result = launcher.wait();
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "zellport: signal: killed\n");
    EXPECT_EQ(result.out, "Exposing http://127.0.0.1:8080 at https://app1.example.com\n");
    EXPECT_FALSE(processExists(frpcPid));
    if (processExists(frpcPid)) ::kill(frpcPid, SIGKILL);
    expectTmpEmpty();
  }
};

TEST_F(SignalTest, SigtermKillsFrpc) {
  interruptRunningFrpc({SIGTERM});
}

TEST_F(SignalTest, SigintKillsFrpc) {
  interruptRunningFrpc({SIGINT});
}

TEST_F(SignalTest, FurtherSignalsChangeNothing) {
  interruptRunningFrpc({SIGINT, SIGINT, SIGINT});
}

}  // namespace
}  // namespace zellport::testing
