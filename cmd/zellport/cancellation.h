// The launcher's cancellation: a one-shot flag set by the first SIGINT or SIGTERM that arrives
// while it is armed.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "common/result.h"

namespace zellport {

// Only one Cancellation may be armed at a time in a process.
class Cancellation {
 public:
  Cancellation() = default;
  // Releases the cancellation if it is armed.
  ~Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Catches SIGINT and SIGTERM, unblocks them in the calling thread and starts the watcher
  // thread: from now on neither signal ends the process; the first fires the cancellation,
  // later ones have no effect. Fails only when the process runs out of descriptors or threads.
  Result<void> arm();

  // Stops the watcher and gives both signals back the dispositions they had before arm(), and
  // the calling thread its signal mask.
  void release();

  bool fired() const { return fired_.load(); }

  // Has `action` run once when the cancellation fires: on the watcher thread, or at once on
  // the calling thread if it has fired already. Replaces any earlier action.
  void onFire(std::function<void()> action);

  // Withdraws the action; once this returns, the action is not running and will not run.
  void clearOnFire();

 private:
  void watch();
  void fire();

  bool armed_ = false;
  int stopPipe_[2] = {-1, -1};  // the release wakes the watcher through this pipe
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  sigset_t previousMask_{};
  std::thread watcher_;
  std::atomic<bool> fired_{false};
  std::mutex mutex_;  // guards action_ and its running
  std::function<void()> action_;
};

}  // namespace zellport
