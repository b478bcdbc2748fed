/*
 * Runs runFrpc on small shell scripts written to a temporary directory. Each script leaves a
 * marker file, so a test can tell whether the program started, or wait until it is running before
 * a signal is sent.
 */
#include "cmd/zellport/run_frpc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::pathExists;
using testing::TempDir;
using testing::writeFile;

std::string errorText(const Result<void>& result) {
  // An empty text means success, so a single EXPECT_EQ covers both outcomes.
  return result ? "" : result.error().message();
}

void waitForPath(const std::string& path) {
  while (!pathExists(path)) ::usleep(1000);
}

TEST(RunFrpcTest, ACancellationThatFiredBeforeTheStartKeepsFrpcFromStarting) {
  TempDir dir;
  std::string started = dir.sub("started");
  std::string program = dir.sub("frpc");
  writeFile(program, "#!/bin/sh\ntouch '" + started + "'\n", 0755);
  Cancellation cancel;
  ASSERT_TRUE(cancel.arm());
  ::raise(SIGTERM);
  // The armed cancellation sees the SIGTERM asynchronously, so the test polls for up to about ten
  // seconds (20000 × 0.5 ms) before relying on fired().
  for (int i = 0; i < 20000 && !cancel.fired(); ++i) ::usleep(500);
  ASSERT_TRUE(cancel.fired());

  EXPECT_EQ(errorText(runFrpc(program, dir.sub("frpc.toml"), cancel)), "context canceled");
  EXPECT_FALSE(pathExists(started));
}

TEST(RunFrpcTest, ASignalWhileFrpcRunsKillsIt) {
  TempDir dir;
  std::string ready = dir.sub("ready");
  std::string program = dir.sub("frpc");
  writeFile(program, "#!/bin/sh\ntouch '" + ready + "'\nexec sleep 60\n", 0755);
  Cancellation cancel;
  ASSERT_TRUE(cancel.arm());
  std::thread interrupter([&] {
    // SIGINT is sent only after the script has touched its marker, so it arrives while frpc runs
    // and not before the start.
    waitForPath(ready);
    ::kill(::getpid(), SIGINT);
  });
  Result<void> result = runFrpc(program, dir.sub("frpc.toml"), cancel);
  interrupter.join();
  // The killed frpc's own failing outcome, "signal: killed", is returned ahead of "context
  // canceled".
  EXPECT_EQ(errorText(result), "signal: killed");
}

TEST(RunFrpcTest, PassesFrpcsOwnOutcomeWithoutACancellation) {
  TempDir dir;
  std::string program = dir.sub("frpc");
  writeFile(program, "#!/bin/sh\nexit 7\n", 0755);
  Cancellation cancel;
  ASSERT_TRUE(cancel.arm());
  EXPECT_EQ(errorText(runFrpc(program, dir.sub("frpc.toml"), cancel)), "exit status 7");
  // With no signal the cancellation stays unfired, and the script's exit code comes back as "exit
  // status 7".
  EXPECT_FALSE(cancel.fired());
}

}  // namespace
}  // namespace zellport
