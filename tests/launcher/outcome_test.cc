// How frpc's end becomes the launcher's exit status and failure line.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <sstream>

#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

const char kExposing[] = "Exposing http://127.0.0.1:8080 at https://app1.example.com\n";

// The value of "<key>=" or "<key>:\t" lines of the stand-in's record.
std::string recordValue(const std::string& record, const std::string& key) {
  std::istringstream lines(record);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "<missing " + key + ">";
}

using OutcomeTest = LauncherTest;

TEST_F(OutcomeTest, FrpcEndingWellEndsTheLauncherWellAndRemovesTheFile) {
  std::string record = work_.sub("record");
  env_["STANDIN_RECORD"] = record;
  ProcessResult result = run(standinArgs());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kExposing);
  expectTmpEmpty();

  // frpc got the program path as given, -c and the configuration file, which existed then,
  // and ran in the launcher's working directory and environment.
  std::string got = readFile(record);
  EXPECT_EQ(recordValue(got, "argc="), "3");
  EXPECT_EQ(recordValue(got, "argv[0]="), STANDIN_FRPC);
  EXPECT_EQ(recordValue(got, "argv[1]="), "-c");
  std::string config = recordValue(got, "argv[2]=");
  std::string prefix = tmp_.path() + "/zellport-frpc-";
  EXPECT_EQ(config.rfind(prefix, 0), 0u) << config;
  EXPECT_EQ(config.substr(config.size() - 5), ".toml");
  EXPECT_EQ(recordValue(got, "cwd="), work_.path());
  EXPECT_NE(got.find("customDomains = [\"app1.example.com\"]\n"), std::string::npos) << got;
  EXPECT_NE(got.find("metadatas.token = \"secret\"\n"), std::string::npos) << got;

  // No blocked signals, and neither the launcher's ignored SIGPIPE nor its caught SIGINT and
  // SIGTERM reach frpc.
  EXPECT_EQ(recordValue(got, "blocked="), "");
  std::string ignored = "," + recordValue(got, "ignored=");
  for (const char* sig : {",2,", ",13,", ",15,"}) {
    EXPECT_EQ(ignored.find(sig), std::string::npos) << sig << " in " << ignored;
  }
}

TEST_F(OutcomeTest, FrpcsFailureBecomesTheFailureLine) {
  struct Case {
    const char* variable;
    const char* value;
    const char* want;
  } cases[] = {
      {"STANDIN_EXIT", "3", "zellport: exit status 3\n"},
      {"STANDIN_EXIT", "255", "zellport: exit status 255\n"},
      {"STANDIN_SIGNAL", "1", "zellport: signal: hangup\n"},
      {"STANDIN_SIGNAL", "11", "zellport: signal: segmentation fault\n"},
      {"STANDIN_SIGNAL", "15", "zellport: signal: terminated\n"},
      {"STANDIN_SIGNAL", "34", "zellport: signal: signal 34\n"},
  };
  for (const Case& c : cases) {
    env_.erase("STANDIN_EXIT");
    env_.erase("STANDIN_SIGNAL");
    env_[c.variable] = c.value;
    ProcessResult result = run(standinArgs());
    EXPECT_EQ(result.exitCode, 1) << c.variable << "=" << c.value;
    EXPECT_EQ(result.err, c.want);
    EXPECT_EQ(result.out, kExposing);
    expectTmpEmpty();
  }
}

// Whether the stand-in leaves a core image when it kills itself with SIGSEGV in `dir`.
bool coreImagesPossible(const std::string& dir) {
  struct rlimit core {};
  if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_max == 0) return false;
  std::string program = STANDIN_FRPC;
  std::vector<std::string> envText = {"STANDIN_CORE=1", "STANDIN_SIGNAL=11"};
  char* argv[] = {program.data(), nullptr};
  char* envp[] = {envText[0].data(), envText[1].data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid;
  int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (err != 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WCOREDUMP(status);
}

TEST_F(OutcomeTest, ACoreImageIsMentioned) {
  TempDir cores;  // the core images land in the working directory
  if (!coreImagesPossible(cores.path())) GTEST_SKIP() << "no core images on this system";
  env_["STANDIN_CORE"] = "1";
  env_["STANDIN_SIGNAL"] = "11";
  ProcessSetup s = setup(standinArgs());
  s.cwd = cores.path();
  ProcessResult result = runProcess(s);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "zellport: signal: segmentation fault (core dumped)\n");
  expectTmpEmpty();
}

}  // namespace
}  // namespace zellport::testing
