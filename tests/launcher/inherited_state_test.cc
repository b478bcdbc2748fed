// What the launcher inherits from its parent: closed or broken standard streams and an
// ignored SIGCHLD must not change the outcome.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

struct Inherited {
  bool closeStdin = false;
  bool closeStdout = false;
  bool brokenStdout = false;  // a pipe whose reader is gone
  bool ignoreSigchld = false;
};

class InheritedStateTest : public LauncherTest {
 protected:
  // Runs the launcher with `state` and returns its wait status; standard error goes to
  // errPath_. posix_spawn, not fork: a forked child crashes under qemu-user.
  int runWith(const std::vector<std::string>& args, const Inherited& state) {
    ProcessSpec s = spec(args);
    std::vector<char*> argv, envp;
    for (auto& a : s.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : s.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int errFd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipeFds[2];
    if (errFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "open or pipe failed";
      return -1;
    }
    ::close(pipeFds[0]);  // nobody reads the pipe

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (state.closeStdin) posix_spawn_file_actions_addclose(&actions, 0);
    if (state.closeStdout) posix_spawn_file_actions_addclose(&actions, 1);
    if (state.brokenStdout) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, s.cwd.c_str());
    // An ignored disposition survives exec, and there is no spawn attribute for it: ignore
    // SIGCHLD here just while starting the launcher. It is back to default long before the
    // launcher can end, so this process still collects it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    if (state.ignoreSigchld) ::sigaction(SIGCHLD, &ignore, &previous);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (state.ignoreSigchld) ::sigaction(SIGCHLD, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errFd);
    ::close(pipeFds[1]);
    if (rc != 0) {
      ADD_FAILURE() << "posix_spawn: " << rc;
      return -1;
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
  }

  std::string errPath_ = work_.sub("stderr");
};

TEST_F(InheritedStateTest, ClosedOrBrokenStandardStreams) {
  Inherited cases[] = {
      {.closeStdin = true, .closeStdout = true},
      {.closeStdout = true},
      {.brokenStdout = true},
  };
  for (const Inherited& c : cases) {
    int status = runWith(standinArgs({"--print-config"}), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(readFile(errPath_), "");
    expectTmpEmpty();
  }
}

TEST_F(InheritedStateTest, AnIgnoredSigchldStillGivesFrpcsStatus) {
  env_["STANDIN_EXIT"] = "3";
  int status = runWith(standinArgs(), {.ignoreSigchld = true});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(readFile(errPath_), "zellport: exit status 3\n");
  expectTmpEmpty();
}

}  // namespace
}  // namespace zellport::testing
