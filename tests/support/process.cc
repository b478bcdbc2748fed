#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zellport::testing {
namespace {

std::string makeTempFile(const char* tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  std::string path = base + "/zellport-test-" + tag + "-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return "";
  }
  ::close(fd);
  return path;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::string envVar(const std::string& name, const std::string& value) { return name + "=" + value; }

Child::Child(const ProcessSpec& spec) : timeout_(spec.timeout) {
  outPath_ = makeTempFile("out");
  errPath_ = makeTempFile("err");
  std::string inPath = makeTempFile("in");
  {
    std::ofstream in(inPath, std::ios::binary);
    in << spec.stdinData;
  }
  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // Open everything before forking: the child may only make async-signal-safe calls, and the
  // input file is unlinked right after the fork.
  int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(outPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  int err = ::open(errPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (in < 0 || out < 0 || err < 0) ADD_FAILURE() << "open: " << std::strerror(errno);
  const char* cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str();

  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  ::unlink(inPath.c_str());
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(outPath_.c_str());
  ::unlink(errPath_.c_str());
}

std::string Child::outSoFar() const { return slurp(outPath_); }

bool Child::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (outSoFar().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void Child::signal(int sig) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

ProcessResult Child::wait() {
  ProcessResult result;
  if (pid_ <= 0 || reaped_) return result;
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "process " << pid_ << " did not end in time; killed";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reaped_ = true;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.out = slurp(outPath_);
  result.err = slurp(errPath_);
  return result;
}

ProcessResult runProcess(const ProcessSpec& spec) {
  Child child(spec);
  return child.wait();
}

}  // namespace zellport::testing
