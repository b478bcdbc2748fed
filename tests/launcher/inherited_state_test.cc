// What the launcher inherits from its parent: closed or broken standard streams, an ignored
// SIGCHLD, an ignored SIGINT and blocked signals.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/launcher/fake_registry.h"
#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

struct Inherited {
  bool closeStdin = false;
  bool closeStdout = false;
  bool brokenStdout = false;  // a pipe whose reader is gone
  bool ignoreSigchld = false;
  bool ignoreSigint = false;
  bool blockSignals = false;  // SIGINT and SIGTERM
};

class InheritedStateTest : public LauncherTest {
 protected:
  // Starts the launcher with `state`; standard output goes to outPath_ unless closed or
  // broken, standard error to errPath_. posix_spawn, not fork: a forked child crashes under
  // qemu-user.
  pid_t start(const std::vector<std::string>& args, const Inherited& state) {
    ProcessSetup s = setup(args);
    std::vector<char*> argv, envp;
    for (auto& a : s.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : s.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int outFd = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipeFds[2];
    if (outFd < 0 || errFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "open or pipe failed";
      return -1;
    }
    ::close(pipeFds[0]);  // nobody reads the pipe

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (state.closeStdin) posix_spawn_file_actions_addclose(&actions, 0);
    if (state.closeStdout) posix_spawn_file_actions_addclose(&actions, 1);
    if (state.brokenStdout) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, s.cwd.c_str());
    // An ignored disposition survives exec, and there is no spawn attribute for it: ignore
    // the signal here just while starting the launcher. SIGCHLD is back to default long
    // before the launcher can end, so this process still collects it.
    struct sigaction ignore {
    }, previousChld{}, previousInt{};
    ignore.sa_handler = SIG_IGN;
    if (state.ignoreSigchld) ::sigaction(SIGCHLD, &ignore, &previousChld);
    if (state.ignoreSigint) ::sigaction(SIGINT, &ignore, &previousInt);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (state.blockSignals) {
      sigset_t both;
      sigemptyset(&both);
      sigaddset(&both, SIGINT);
      sigaddset(&both, SIGTERM);
      posix_spawnattr_setsigmask(&attr, &both);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (state.ignoreSigchld) ::sigaction(SIGCHLD, &previousChld, nullptr);
    if (state.ignoreSigint) ::sigaction(SIGINT, &previousInt, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    ::close(pipeFds[1]);
    if (rc != 0) {
      ADD_FAILURE() << "posix_spawn: " << rc;
      return -1;
    }
    return pid;
  }

  // The launcher's wait status.
  static int waitFor(pid_t pid) {
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return status;
  }

  static bool exitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
  }

  std::string outPath_ = work_.sub("stdout");
  std::string errPath_ = work_.sub("stderr");
};

TEST_F(InheritedStateTest, ClosedOrBrokenStandardStreams) {
  Inherited cases[] = {
      {.closeStdin = true, .closeStdout = true},
      {.closeStdout = true},
      {.brokenStdout = true},
  };
  for (const Inherited& c : cases) {
    int status = waitFor(start(standinArgs({"--print-config"}), c));
    EXPECT_TRUE(exitedWith(status, 0)) << "status " << status;
    EXPECT_EQ(readFile(errPath_), "");
    expectTmpEmpty();
  }
}

TEST_F(InheritedStateTest, AnIgnoredSigchldStillGivesFrpcsStatus) {
  env_["STANDIN_EXIT"] = "3";
  int status = waitFor(start(standinArgs(), {.ignoreSigchld = true}));
  EXPECT_TRUE(exitedWith(status, 1)) << "status " << status;
  EXPECT_EQ(readFile(errPath_), "zellport: exit status 3\n");
  expectTmpEmpty();
}

// An ignored SIGINT stays ignored until the cancellation is armed, and then cancels.
TEST_F(InheritedStateTest, AnIgnoredSigintIsIgnoredOnlyUntilArming) {
  FakeRegistry registry(201, "{}", /*hold=*/true);
  std::string ready = work_.sub("ready"), record = work_.sub("record");
  env_["ZELLPORT_REGISTRY_URL"] = registry.url();
  env_["STANDIN_READY"] = ready;
  env_["STANDIN_RECORD"] = record;
  env_["STANDIN_SLEEP"] = "60";
  pid_t launcher =
      start({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC}, {.ignoreSigint = true});
  registry.waitForRequest();
  ::kill(launcher, SIGINT);  // discarded: the launcher ignores it during the reservation
  registry.release();
  int frpcPid = waitForStandin(ready);
  ::kill(launcher, SIGINT);
  int status = waitFor(launcher);
  EXPECT_TRUE(exitedWith(status, 1)) << "status " << status;
  EXPECT_EQ(readFile(errPath_), "zellport: signal: killed\n");
  EXPECT_EQ(readFile(outPath_), "Exposing http://127.0.0.1:8080 at https://app1.example.com\n");
  EXPECT_FALSE(processExists(frpcPid));
  // frpc itself starts with the default effect of SIGINT.
  std::string got = readFile(record);
  size_t line = got.find("\nignored=");
  ASSERT_NE(line, std::string::npos) << got;
  std::string ignored = "," + got.substr(line + 9, got.find('\n', line + 1) - line - 9);
  EXPECT_EQ(ignored.find(",2,"), std::string::npos) << ignored;
  expectTmpEmpty();
}

// Signals that the parent blocked still cancel once the launcher has armed.
TEST_F(InheritedStateTest, BlockedSignalsStillCancel) {
  std::string ready = work_.sub("ready");
  env_["STANDIN_READY"] = ready;
  env_["STANDIN_SLEEP"] = "60";
  pid_t launcher = start(standinArgs(), {.blockSignals = true});
  int frpcPid = waitForStandin(ready);
  ::kill(launcher, SIGTERM);
  int status = waitFor(launcher);
  EXPECT_TRUE(exitedWith(status, 1)) << "status " << status;
  EXPECT_EQ(readFile(errPath_), "zellport: signal: killed\n");
  EXPECT_FALSE(processExists(frpcPid));
  expectTmpEmpty();
}

}  // namespace
}  // namespace zellport::testing
