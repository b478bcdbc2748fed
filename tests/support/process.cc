/*
 * Starts a program for a black-box test with posix_spawn, feeds its standard input from a
 * temporary file, captures its output and error in two more, and reaps it. Child's constructor
 * spawns the process. The caller may then poll outSoFar or waitForOutput and send signals, and
 * wait() reaps the process once and reads both files. reaped_ stops signal(), wait() and the
 * destructor from touching a pid that was already reaped. The destructor kills and reaps a child
 * still running, then removes the output files. Under a cross build, programs for the target are
 * started through the configured emulator command.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <elf.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zellport::testing {
namespace {

// mkstemp rewrites the XXXXXX in place, so the pattern must be a mutable string. The descriptor is
// closed at once because the constructor reopens each file with the flags it needs. On failure the
// test is marked failed and "" is returned.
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

// Unlike readFile, this returns "" for a missing file without failing the test.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Under a cross build the tests run in an emulator (qemu-user), which does not follow execve:
// programs built for the target are started through the emulator explicitly.
std::vector<std::string> withEmulator(const std::vector<std::string>& argv) {
  // The emulator command holds its words separated by '|'. An empty command means a native build,
  // and argv is returned unchanged.
  const std::string emulator = ZELLPORT_TEST_EMULATOR;
  if (emulator.empty() || argv.empty()) return argv;
  unsigned char header[20] = {};
  std::ifstream in(argv[0], std::ios::binary);
  in.read(reinterpret_cast<char*>(header), sizeof header);
  bool elf = in.gcount() == sizeof header && header[0] == 0x7f && header[1] == 'E' &&
             header[2] == 'L' && header[3] == 'F';
  // Bytes 18 and 19 of an ELF header are the machine field, read here little-endian. Only binaries
  // for the target machine get the emulator prefix, so host programs such as /bin/true run
  // directly.
  if (!elf || (header[18] | (header[19] << 8)) != ZELLPORT_TEST_TARGET_MACHINE) return argv;
  std::vector<std::string> out;
  size_t start = 0;
  // The command is split at each '|', so "a|-x|b" gives {"a", "-x", "b"}, and the program's own
  // argv follows.
  for (size_t semi; (semi = emulator.find('|', start)) != std::string::npos; start = semi + 1) {
    out.push_back(emulator.substr(start, semi - start));
  }
  out.push_back(emulator.substr(start));
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace

std::string envVar(const std::string& name, const std::string& value) { return name + "=" + value; }

Child::Child(const ProcessSetup& setup) : timeout_(setup.timeout) {
  outPath_ = makeTempFile("out");
  errPath_ = makeTempFile("err");
  std::string inPath = makeTempFile("in");
  {
    std::ofstream in(inPath, std::ios::binary);
    in << setup.stdinData;
  }
  // args must live until posix_spawn returns, because argv only points into its strings.
  const std::vector<std::string> args = withEmulator(setup.argv);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : setup.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // posix_spawn rather than fork: qemu-user, which runs the tests of cross builds, crashes in a
  // forked child.
  int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  // The parent's descriptors are close-on-exec so they do not leak into the child. The dup2 copies
  // onto 0, 1 and 2 do not carry that flag.
  int out = ::open(outPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  int err = ::open(errPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (in < 0 || out < 0 || err < 0) ADD_FAILURE() << "open: " << std::strerror(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Whatever the test process blocks or ignores, the child starts with no signal blocked and with
  // SIGINT, SIGTERM and SIGPIPE at their default action.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // posix_spawn does no PATH search, so argv[0] must be a path. envp is the child's whole
  // environment.
  int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno. pid_ = -1 makes wait() return
  // the empty default result, with exitCode -1.
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(rc);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  ::unlink(inPath.c_str());
}

// Killing and reaping here means an early end of a test leaves no running or zombie process
// behind.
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

// Rereads the whole output file every 5 ms until the text appears or the deadline passes.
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
  // If the process was never spawned or was already reaped, the result is empty output with
  // exitCode -1.
  if (pid_ <= 0 || reaped_) return result;
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  int status = 0;
  // Polls with WNOHANG every 2 ms instead of blocking, so a hung process becomes a test failure
  // after timeout_ and is then killed.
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
  // A normal exit sets exitCode. A signal sets termSignal and leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.out = slurp(outPath_);
  result.err = slurp(errPath_);
  return result;
}

ProcessResult runProcess(const ProcessSetup& setup) {
  Child child(setup);
  return child.wait();
}

}  // namespace zellport::testing
