/*
 * Tests lookPath on a tree of files with chosen modes, signalName on a table of numbers, and
 * FrpcProcess by running small /bin/sh scripts written into a TempDir. The scripts report back
 * through their exit status, a signal or a file they write, which the tests read after wait().
 * Failures of start are checked by their exact message.
 */
#include "tunnel/frpc_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::pathExists;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Success becomes an empty string, so outcomes compare as plain text.
std::string errorText(const Result<void>& result) {
  return result ? "" : result.error().message();
}

// A directory tree of candidates for the PATH lookup, and the working directory moved into it
// for the cases with relative PATH entries.
class LookPathTest : public ::testing::Test {
 protected:
  // bin/prog is executable, bin/plain is not while other/plain is, bin/subdir is a directory while
  // other/subdir is a file, and a top-level prog is there for the relative entries; the mkdir
  // results are not checked.
  void SetUp() override {
    ::mkdir(dir_.sub("bin").c_str(), 0755);
    ::mkdir(dir_.sub("other").c_str(), 0755);
    ::mkdir(dir_.sub("bin/subdir").c_str(), 0755);
    writeFile(dir_.sub("bin/prog"), "#!/bin/sh\n", 0755);
    writeFile(dir_.sub("bin/plain"), "#!/bin/sh\n", 0644);
    writeFile(dir_.sub("other/plain"), "#!/bin/sh\n", 0755);
    writeFile(dir_.sub("other/subdir"), "#!/bin/sh\n", 0755);
    writeFile(dir_.sub("prog"), "#!/bin/sh\n", 0755);
    // The old directory is saved for TearDown, and moving into dir_ makes "bin", "." and empty
    // entries resolve inside it.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(savedCwd_.c_str()), 0); }

  std::string lookup(const std::string& file, const std::optional<std::string>& pathList) {
    Result<std::string> found = lookPath(file, pathList);
    // Errors are folded into strings so that each case compares against one expected text.
    return found ? *found : "error: " + found.error().message();
  }

  TempDir dir_;
  std::string savedCwd_;
};

TEST_F(LookPathTest, TakesTheFirstExecutableNonDirectory) {
  std::string bin = dir_.sub("bin"), other = dir_.sub("other");
  const std::string notFound = "error: exec: \"prog\": executable file not found in $PATH";
  const std::string relative =
      "error: exec: \"prog\": cannot run executable found relative to current directory";
  // ":" + bin reaches dir_/prog through the empty entry first and fails rather than moving on to
  // bin, while bin + ":" finds bin/prog before it ever reaches the empty entry.
  struct Case {
    std::string file;
    std::optional<std::string> pathList;
    std::string want;
  } cases[] = {
      {"prog", bin, bin + "/prog"},
      {"prog", bin + "/", bin + "/prog"},
      {"prog", other + ":" + bin, bin + "/prog"},
      {"prog", "/nonexistent:" + bin, bin + "/prog"},
      {"plain", bin + ":" + other, other + "/plain"},    // not executable in bin
      {"subdir", bin + ":" + other, other + "/subdir"},  // a directory in bin
      {"prog", std::nullopt, notFound},
      {"prog", "", notFound},
      {"prog", other, notFound},
      {"prog", ":" + bin, relative},  // an empty entry is the current directory
      {"prog", "." + std::string(":") + bin, relative},
      {"prog", "bin", relative},
      {"prog", bin + ":", bin + "/prog"},
      {"a\"b", other, "error: exec: \"a\\\"b\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(c.file, c.pathList), c.want)
        << c.file << " along " << c.pathList.value_or("<unset>");
  }
}

// 0 and every number above 31 fall outside the table and come back as "signal N".
TEST(SignalNameTest, NamesTheClassicSignalsAndNumbersTheOthers) {
  struct Case {
    int sig;
    const char* want;
  } cases[] = {
      {1, "hangup"},
      {2, "interrupt"},
      {6, "aborted"},
      {9, "killed"},
      {11, "segmentation fault"},
      {13, "broken pipe"},
      {15, "terminated"},
      {16, "stack fault"},
      {19, "stopped (signal)"},
      {23, "urgent I/O condition"},
      {31, "bad system call"},
      {0, "signal 0"},
      {32, "signal 32"},
      {34, "signal 34"},
      {64, "signal 64"},
  };
  for (const Case& c : cases) EXPECT_EQ(signalName(c.sig), c.want) << c.sig;
}

// Scripts run through FrpcProcess; each gets "-c" and a configuration path as arguments.
class FrpcProcessTest : public ::testing::Test {
 protected:
  // Every script begins with a /bin/sh shebang line, and mode sets whether it may be executed.
  std::string script(const std::string& name, const std::string& body, int mode = 0755) {
    std::string path = dir_.sub(name);
    writeFile(path, "#!/bin/sh\n" + body, mode);
    return path;
  }
  // frpc.toml is never created; the scripts only receive its path.
  Result<void> runToEnd(const std::string& program) {
    auto started = FrpcProcess::start(program, dir_.sub("frpc.toml"));
    if (!started) return std::move(started).error();
    return (*started)->wait();
  }

  TempDir dir_;
};

TEST_F(FrpcProcessTest, ReportsHowTheProgramEnded) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"exit 0\n", ""},
      {"exit 3\n", "exit status 3"},
      {"exit 255\n", "exit status 255"},
      {"ulimit -c 0; kill -SEGV $$\n", "signal: segmentation fault"},
      {"kill -TERM $$\n", "signal: terminated"},
      {"kill -HUP $$\n", "signal: hangup"},
      {"kill -34 $$\n", "signal: signal 34"},
  };
  // n gives each case its own script file.
  int n = 0;
  for (const Case& c : cases) {
    // In the SEGV case, ulimit -c 0 prevents a core dump, so no " (core dumped)" is added.
    EXPECT_EQ(errorText(runToEnd(script("case" + std::to_string(n++), c.body))), c.want) << c.body;
  }
}

TEST_F(FrpcProcessTest, PassesDashCAndTheConfigurationPath) {
  std::string out = dir_.sub("args");
  // printf prints each argument followed by "|"; "$@" leaves out argument zero, so only "-c" and
  // the path are recorded.
  std::string program = script("record", "printf '%s|' \"$@\" > '" + out + "'\n");
  ASSERT_TRUE(runToEnd(program));
  EXPECT_EQ(readFile(out), "-c|" + dir_.sub("frpc.toml") + "|");
}

TEST_F(FrpcProcessTest, StartFailuresNameThePathAndTheReason) {
  std::string missing = dir_.sub("missing/frpc");
  std::string notExecutable = script("plain", "exit 0\n", 0644);
  std::string garbage = dir_.sub("garbage");
  writeFile(garbage, std::string("\x7f\x01\x02\x03 not a program\n"), 0755);
  struct Case {
    std::string program;
    std::string want;
  } cases[] = {
      {missing, "fork/exec " + missing + ": no such file or directory"},
      {notExecutable, "fork/exec " + notExecutable + ": permission denied"},
      {garbage, "fork/exec " + garbage + ": exec format error"},
  };
  // This case is skipped when the tests run as root.
  if (::geteuid() == 0) cases[1].want = "";  // root may run it all the same
  for (const Case& c : cases) {
    if (c.want.empty()) continue;
    auto started = FrpcProcess::start(c.program, dir_.sub("frpc.toml"));
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error().message(), c.want);
  }
}

TEST_F(FrpcProcessTest, KillReachesTheProcessOnlyUntilItIsReaped) {
  std::string ready = dir_.sub("ready");
  // The ready file shows the script has started, and exec makes sleep the very process that gets
  // killed and waited for.
  std::string program = script("sleeper", "touch '" + ready + "'\nexec sleep 60\n");
  auto started = FrpcProcess::start(program, dir_.sub("frpc.toml"));
  ASSERT_TRUE(started);
  FrpcProcess& frpc = **started;
  while (!pathExists(ready)) ::usleep(1000);
  EXPECT_TRUE(frpc.kill());
  EXPECT_EQ(errorText(frpc.wait()), "signal: killed");
  // After wait() has reaped the process, kill() returns false and sends nothing.
  EXPECT_FALSE(frpc.kill());
}

TEST_F(FrpcProcessTest, DestroyingAnUnwaitedProcessKillsAndReapsIt) {
  std::string program = script("sleeper", "exec sleep 60\n");
  pid_t pid;
  {
    auto started = FrpcProcess::start(program, dir_.sub("frpc.toml"));
    ASSERT_TRUE(started);
    pid = (*started)->pid();
  }
  // Signal 0 only checks whether the pid exists; ESRCH shows the destructor both killed and reaped
  // it.
  EXPECT_EQ(::kill(pid, 0), -1);  // gone, not even a zombie
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace zellport
