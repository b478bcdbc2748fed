/*
 * Finds, starts, waits for and kills frpc through POSIX calls. start resolves a program name
 * without a slash through lookPath, spawns it with the signal settings from SpawnAttr and wraps
 * the pid in an FrpcProcess. wait first waits for the end without reaping and outside the lock,
 * then reaps under mutex_ and sets reaped_. kill and the destructor check reaped_ under the same
 * lock, so SIGKILL goes out only while the pid still belongs to the child. exitOutcome and
 * signalName turn the wait status into the returned texts.
 */
#include "tunnel/frpc_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/os_error.h"
#include "common/path.h"
#include "common/quote.h"

// Handed to posix_spawn so that the child gets the launcher's environment.
extern char** environ;

namespace zellport {
namespace {

// Names of the signals 1 to 31, as the outcome texts give them.
constexpr std::array<const char*, 32> kSignalNames = {
    nullptr,
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};

// An existing non-directory that the launcher's user may execute.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows symlinks, and directories are excluded because X_OK on a directory only means it
  // may be searched.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // AT_EACCESS checks with the effective user and group ids, the ones an exec would use.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Frees the spawn attributes on every way out.
class SpawnAttr {
 public:
  // ok_ records whether init worked, so that only an initialized attribute is destroyed.
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  // The child starts with no blocked signals and with SIGINT, SIGTERM and SIGPIPE at their
  // default effect, whatever the launcher has set for itself.
  int prepare() {
    // A failed init is reported as ENOMEM.
    if (!ok_) return ENOMEM;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    if (int err = ::posix_spawnattr_setsigmask(&attr_, &none)) return err;
    if (int err = ::posix_spawnattr_setsigdefault(&attr_, &defaults)) return err;
    // The mask and default set above take effect only once these flags are set.
    return ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

}  // namespace

Result<std::string> lookPath(std::string_view file, const std::optional<std::string>& pathList) {
  // An unset PATH and an empty one both end in the not-found error.
  std::string list = pathList.value_or("");
  if (!list.empty()) {
    size_t start = 0;
    for (;;) {
      size_t end = list.find(':', start);
      // The last entry runs to the end of the list, so "a::b" yields "a", "" and "b".
      std::string_view dir = std::string_view(list).substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      std::string candidate = joinPath({dir.empty() ? std::string_view(".") : dir, file});
      if (isExecutableFile(candidate)) {
        // The first executable found ends the search, so a relative match is an error rather than
        // being skipped for a later entry.
        if (candidate.front() != '/') {
          return Error("exec: " + quote(file) +
                       ": cannot run executable found relative to current directory");
        }
        return candidate;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return Error("exec: " + quote(file) + ": executable file not found in $PATH");
}

std::string signalName(int sig) {
  // Index 0 holds nullptr but is never read, because sig must be above 0.
  if (sig > 0 && sig < static_cast<int>(kSignalNames.size())) return kSignalNames[sig];
  return "signal " + std::to_string(sig);
}

Result<void> exitOutcome(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    int code = WEXITSTATUS(waitStatus);
    if (code == 0) return ok();
    return Error("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(waitStatus)) {
    std::string text = "signal: " + signalName(WTERMSIG(waitStatus));
    if (WCOREDUMP(waitStatus)) text += " (core dumped)";
    return Error(text);
  }
  // Any status that is neither a normal exit nor a death by signal.
  return Error("exit status -1");
}

Result<std::unique_ptr<FrpcProcess>> FrpcProcess::start(const std::string& program,
                                                        const std::string& configPath) {
  std::string path = program;
  // A program containing a slash is used as given, relative or not.
  if (program.find('/') == std::string::npos) {
    const char* pathEnv = std::getenv("PATH");
    Result<std::string> found =
        lookPath(program, pathEnv ? std::optional<std::string>(pathEnv) : std::nullopt);
    if (!found) return std::move(found).error();
    path = *found;
  }

  SpawnAttr attr;
  int err = attr.prepare();
  pid_t pid = -1;
  if (err == 0) {
    // argv needs non-const char pointers, hence the mutable copies; argument zero is the name as
    // given, not the resolved path.
    std::string arg0 = program, flag = "-c", config = configPath;
    char* argv[] = {arg0.data(), flag.data(), config.data(), nullptr};
    // posix_spawn reports a failed exec as its result, so no error pipe is needed here.
    err = ::posix_spawn(&pid, path.c_str(), nullptr, attr.get(), argv, environ);
  }
  // err also carries a failure from prepare, reported the same way.
  if (err != 0) return Error("fork/exec " + path + ": " + errnoText(err));
  return std::unique_ptr<FrpcProcess>(new FrpcProcess(pid));
}

FrpcProcess::~FrpcProcess() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status;
  // The loop retries waitpid for as long as it is interrupted.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<void> FrpcProcess::wait() {
  // Wait for the end without collecting it: until the reaping below, the pid stays a zombie
  // and cannot be reused, so a concurrent kill() can only reach this process.
  siginfo_t info;
  for (;;) {
    info.si_pid = 0;
    // WNOWAIT leaves the child waitable, and the lock is not held here, so kill() can run while
    // this blocks.
    if (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) {
      int waitErr = errno;
      std::lock_guard<std::mutex> lock(mutex_);
      // Marking the process as reaped stops kill() and the destructor from signalling or waiting
      // on a pid that may no longer be this child's.
      reaped_ = true;  // nothing left to kill or collect
      return Error("wait: " + errnoText(waitErr));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  int status = 0;
  // Reaping with the lock held means kill() cannot send its signal between the pid being freed and
  // reaped_ being set.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    int waitErr = errno;
    reaped_ = true;
    return Error("wait: " + errnoText(waitErr));
  }
  reaped_ = true;
  return exitOutcome(status);
}

bool FrpcProcess::kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reaped_) return false;
  return ::kill(pid_, SIGKILL) == 0;
}

}  // namespace zellport
