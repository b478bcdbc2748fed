// What the launcher inherits from its parent: closed or broken standard streams and an
// ignored SIGCHLD must not change the outcome.
#include <fcntl.h>
#include <signal.h>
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
  // err_ (a file).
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
    pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls from here on.
      ::dup2(errFd, 2);
      if (state.closeStdin) ::close(0);
      if (state.closeStdout) ::close(1);
      if (state.brokenStdout) ::dup2(pipeFds[1], 1);
      struct sigaction action {};
      action.sa_handler = state.ignoreSigchld ? SIG_IGN : SIG_DFL;
      ::sigaction(SIGCHLD, &action, nullptr);
      if (::chdir(s.cwd.c_str()) != 0) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(errFd);
    ::close(pipeFds[1]);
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
