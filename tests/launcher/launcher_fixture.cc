#include "tests/launcher/launcher_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace zellport::testing {

LauncherTest::LauncherTest() {
  // PATH is not in the map, so it stays unset unless a test adds it.
  env_ = {{"TMPDIR", tmp_.path()},
          {"HOME", work_.path()},
          {"ZELLPORT_DOMAIN", "example.com"},
          {"ZELLPORT_TOKEN", "secret"},
          {"ZELLPORT_OWNER", "alice"}};
}

ProcessSetup LauncherTest::setup(const std::vector<std::string>& args) const {
  ProcessSetup setup;
  setup.argv.push_back(ZELLPORT_BINARY);
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  for (const auto& [name, value] : env_) {
    // An empty value leaves the variable out rather than setting it empty.
    if (!value.empty()) setup.env.push_back(envVar(name, value));
  }
  setup.cwd = work_.path();
  return setup;
}

std::vector<std::string> LauncherTest::standinArgs(const std::vector<std::string>& more) const {
  std::vector<std::string> args = {"-s",           "app1",   "-p",        "8080",
                                   "--no-reserve", "--frpc", STANDIN_FRPC};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void LauncherTest::expectTmpEmpty() const {
  EXPECT_EQ(listDir(tmp_.path()), std::vector<std::string>{});
}

int LauncherTest::waitForStandin(const std::string& readyFile) const {
  // The stand-in writes the file after it has started; an empty read means "not yet".
  for (int i = 0; i < 15000; ++i) {
    std::ifstream in(readyFile);
    int pid = 0;
    // An empty or partly written file fails the extraction, and the loop tries again.
    if (in >> pid && pid > 0) return pid;
    ::usleep(2000);
  }
  ADD_FAILURE() << "the stand-in frpc did not start";
  // A timeout returns 0, which callers reject with ASSERT_GT.
  return 0;
}

bool processExists(int pid) {
  // Signal 0 only probes for the process. Any error other than ESRCH, such as a permission error,
  // still counts as existing.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace zellport::testing
