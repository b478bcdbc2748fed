/*
 * Tests Cancellation by raising real signals in the test process: one firing per arming however
 * many signals follow, an action set after firing runs at once, a cleared action never runs,
 * release (also through the destructor) restores the earlier dispositions and signal mask, and
 * wake-ups left by an earlier arming do not fire a later one.
 */
#include "cmd/zellport/cancellation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace zellport {
namespace {

// Firing happens on the watcher thread, so this polls up to 20000 times every 500 µs, about ten
// seconds, before failing.
void waitUntilFired(const Cancellation& cancel) {
  for (int i = 0; i < 20000 && !cancel.fired(); ++i) ::usleep(500);
  ASSERT_TRUE(cancel.fired());
}

// Reads the current disposition without changing it, since the new-action argument is null.
void (*currentHandler(int sig))(int) {
  struct sigaction action {};
  ::sigaction(sig, nullptr, &action);
  return action.sa_handler;
}

// A handler distinct from SIG_DFL and SIG_IGN, so the test can tell it was put back after release.
void countingHandler(int) {}

TEST(CancellationTest, FirstSignalFiresOnceAndLaterOnesChangeNothing) {
  for (int sig : {SIGINT, SIGTERM}) {
    Cancellation cancel;
    std::atomic<int> runs{0};
    // Set before arm(), so it runs on the watcher thread when the signal is read.
    cancel.onFire([&] { ++runs; });
    ASSERT_TRUE(cancel.arm());
    EXPECT_FALSE(cancel.fired());
    ::raise(sig);
    waitUntilFired(cancel);
    ::raise(SIGINT);  // the process survives these
    ::raise(SIGTERM);
    ::raise(SIGINT);
    cancel.release();
    // Four signals were raised, yet the action ran once.
    EXPECT_EQ(runs.load(), 1) << sig;
  }
}

TEST(CancellationTest, AnActionSetAfterFiringRunsAtOnce) {
  Cancellation cancel;
  ASSERT_TRUE(cancel.arm());
  ::raise(SIGTERM);
  waitUntilFired(cancel);
  int runs = 0;
  cancel.onFire([&] { ++runs; });
  // Already fired, so onFire runs the action on this thread before returning; no wait is needed.
  EXPECT_EQ(runs, 1);
}

TEST(CancellationTest, AClearedActionDoesNotRun) {
  Cancellation cancel;
  int runs = 0;
  cancel.onFire([&] { ++runs; });
  cancel.clearOnFire();
  ASSERT_TRUE(cancel.arm());
  ::raise(SIGINT);
  waitUntilFired(cancel);
  cancel.release();
  EXPECT_EQ(runs, 0);
}

TEST(CancellationTest, ReleaseRestoresTheEarlierDispositions) {
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, countingHandler);
  {
    Cancellation cancel;
    ASSERT_TRUE(cancel.arm());
    EXPECT_NE(currentHandler(SIGINT), SIG_IGN);
    EXPECT_NE(currentHandler(SIGTERM), countingHandler);
  }  // released by the destructor, without a signal
  EXPECT_EQ(currentHandler(SIGINT), SIG_IGN);
  EXPECT_EQ(currentHandler(SIGTERM), countingHandler);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

TEST(CancellationTest, ArmingUnblocksTheSignalsUntilRelease) {
  sigset_t both, saved, current;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &both, &saved);
  {
    Cancellation cancel;
    ASSERT_TRUE(cancel.arm());
    ::pthread_sigmask(SIG_BLOCK, nullptr, &current);
    EXPECT_FALSE(sigismember(&current, SIGINT));
    EXPECT_FALSE(sigismember(&current, SIGTERM));
    ::raise(SIGTERM);
    waitUntilFired(cancel);
  }
  ::pthread_sigmask(SIG_BLOCK, nullptr, &current);
  EXPECT_TRUE(sigismember(&current, SIGINT));
  EXPECT_TRUE(sigismember(&current, SIGTERM));
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TEST(CancellationTest, SignalsOfAnEarlierArmingDoNotFireTheNextOne) {
  {
    Cancellation first;
    ASSERT_TRUE(first.arm());
    ::raise(SIGINT);
    waitUntilFired(first);
    ::raise(SIGINT);  // left unread
  }
  // The second SIGINT of the first arming left a byte in the shared signal pipe; arm() drains it,
  // so this one must stay unfired through the 20 ms pause.
  Cancellation second;
  ASSERT_TRUE(second.arm());
  ::usleep(20000);
  EXPECT_FALSE(second.fired());
}

}  // namespace
}  // namespace zellport
