#include "cmd/zellport/isolated_stage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/os_error.h"

namespace zellport {
namespace {

// The child's exit status when it cannot hand a result over.
constexpr int kNoResultStatus = 1;

// What crosses the pipe: a value (one text, or none for a stage without a value), or an error as
// its messages, the outermost first, then each cause in turn.
struct Outcome {
  bool failed = false;
  std::vector<std::string> texts;
};

Outcome failure(const Error& error) {
  Outcome outcome{true, {}};
  for (const Error* e = &error; e != nullptr; e = e->cause()) outcome.texts.push_back(e->message());
  return outcome;
}

// The error whose chain of messages is `messages` (not empty).
Error rebuild(const std::vector<std::string>& messages) {
  Error error(messages.back());
  for (size_t i = messages.size() - 1; i > 0; --i) error = Error(messages[i - 1], std::move(error));
  return error;
}

// Wire form: 'v' or 'e', the number of texts, then each text after its size. Sizes are 32-bit
// in the machine's byte order: both ends are the same program on the same machine.
void putSize(std::string& out, size_t size) {
  const uint32_t value = static_cast<uint32_t>(size);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string encode(const Outcome& outcome) {
  std::string out(1, outcome.failed ? 'e' : 'v');
  putSize(out, outcome.texts.size());
  for (const std::string& text : outcome.texts) {
    putSize(out, text.size());
    out += text;
  }
  return out;
}

bool takeSize(std::string_view& in, size_t& size) {
  uint32_t value = 0;
  if (in.size() < sizeof value) return false;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  size = value;
  return true;
}

// The outcome in `in`, or nothing when it is incomplete or not of the expected shape (an error
// has at least one message, a value exactly `valueTexts` texts).
std::optional<Outcome> decode(std::string_view in, size_t valueTexts) {
  if (in.empty() || (in[0] != 'v' && in[0] != 'e')) return std::nullopt;
  Outcome outcome{in[0] == 'e', {}};
  in.remove_prefix(1);
  size_t count = 0;
  if (!takeSize(in, count)) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    size_t size = 0;
    if (!takeSize(in, size) || size > in.size()) return std::nullopt;
    outcome.texts.emplace_back(in.substr(0, size));
    in.remove_prefix(size);
  }
  const bool shaped = outcome.failed ? count > 0 : count == valueTexts;
  if (!in.empty() || !shaped) return std::nullopt;
  return outcome;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Everything until end of file; a read error ends it early, which leaves the record incomplete.
std::string readAll(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(buffer, static_cast<size_t>(n));
  }
}

// The child's side: dies with the parent, runs the stage, sends the outcome, leaves by _exit.
[[noreturn]] void runChild(pid_t parent, int writeFd, const std::function<Outcome()>& stage) {
  // The parent may have died between fork and prctl; then the death signal would never come.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(kNoResultStatus);
  int status = kNoResultStatus;
  try {
    if (writeAll(writeFd, encode(stage()))) status = 0;
  } catch (...) {
    // Nothing may unwind into the parent's copy of the stack.
  }
  ::_exit(status);
}

// Collects the child; false when it cannot be waited for (it was collected elsewhere).
bool reap(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

Error helperEnded(std::string_view name, bool reaped, int status) {
  const std::string prefix = std::string(name) + ": helper process ended ";
  if (reaped && WIFSIGNALED(status)) {
    return Error(prefix + "by signal " + std::to_string(WTERMSIG(status)));
  }
  if (reaped && WIFEXITED(status)) {
    return Error(prefix + "without a result (exit status " + std::to_string(WEXITSTATUS(status)) +
                 ")");
  }
  return Error(prefix + "without a result");
}

Result<Outcome> runInChild(std::string_view name, size_t valueTexts,
                           const std::function<Outcome()>& stage) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(std::string(name) + ": pipe: " + errnoText(errno));
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return Error(std::string(name) + ": fork: " + errnoText(errno));
  if (child == 0) runChild(parent, writeEnd.get(), stage);

  // The end of file comes when the child has ended (or closed its end), result or not.
  writeEnd.reset();
  const std::string record = readAll(readEnd.get());
  int status = 0;
  const bool reaped = reap(child, status);
  if (std::optional<Outcome> outcome = decode(record, valueTexts)) return std::move(*outcome);
  return helperEnded(name, reaped, status);
}

}  // namespace

Result<std::string> runIsolated(std::string_view name,
                                const std::function<Result<std::string>()>& stage) {
  Result<Outcome> outcome = runInChild(name, 1, [&] {
    Result<std::string> result = stage();
    if (!result) return failure(result.error());
    return Outcome{false, {std::move(*result)}};
  });
  if (!outcome) return std::move(outcome).error();
  if (outcome->failed) return rebuild(outcome->texts);
  return std::move(outcome->texts.front());
}

Result<void> runIsolatedVoid(std::string_view name, const std::function<Result<void>()>& stage) {
  Result<Outcome> outcome = runInChild(name, 0, [&] {
    Result<void> result = stage();
    return result ? Outcome{} : failure(result.error());
  });
  if (!outcome) return std::move(outcome).error();
  if (outcome->failed) return rebuild(outcome->texts);
  return ok();
}

}  // namespace zellport
