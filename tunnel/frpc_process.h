// Running frpc: finding the program, starting it with the launcher's own standard streams,
// environment, working directory and process group, waiting for it, and killing it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// Finds `file`, a name without "/", in the directories of `pathList` (the value of PATH,
// std::nullopt when unset). Entries are split at ":", an empty entry stands for ".". The first
// candidate that exists, is not a directory and may be executed is taken. Fails with
// "exec: %q: executable file not found in $PATH", or with
// "exec: %q: cannot run executable found relative to current directory" when that first
// candidate is a relative path.
Result<std::string> lookPath(std::string_view file, const std::optional<std::string>& pathList);

// "hangup", "interrupt", ... for signals 1 to 31; "signal N" for any other number.
std::string signalName(int sig);

// How a process ended, from its wait status: none for exit status 0, else "exit status N",
// "signal: <name>" or "signal: <name> (core dumped)".
Result<void> exitOutcome(int waitStatus);

// One started frpc process. It is reaped in wait() only; kill() never reaches a pid that has
// been reaped, because both take the same lock and the pid stays a zombie until then.
class FrpcProcess {
 public:
  // Starts `program` with the arguments `program`, "-c", `configPath`. A program without "/"
  // is looked up along PATH (lookPath), but argument zero stays as given. The child gets an
  // empty signal mask and the default effect of SIGINT, SIGTERM and SIGPIPE. Fails with the
  // lookup's error or "fork/exec <path>: <reason>".
  static Result<std::unique_ptr<FrpcProcess>> start(const std::string& program,
                                                    const std::string& configPath);

  // Kills and reaps the process if wait() has not done so.
  ~FrpcProcess();
  FrpcProcess(const FrpcProcess&) = delete;
  FrpcProcess& operator=(const FrpcProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Blocks until the process has ended, reaps it and returns exitOutcome of its status.
  Result<void> wait();

  // Sends SIGKILL to the process alone; true when it was sent, false once it has been reaped.
  // Safe to call from another thread while wait() blocks.
  bool kill();

 private:
  explicit FrpcProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;  // guarded by mutex_
};

}  // namespace zellport
