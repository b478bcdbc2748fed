// A signal after the cancellation is armed but before frpc is started. The launcher prints the
// "Exposing" line in between; with its standard output a full pipe, that write holds it there
// for as long as the test likes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/faults/faults_support.h"

namespace zellport::testing {
namespace {

// A named pipe whose buffer is full; it keeps its read end open.
class FullFifo {
 public:
  explicit FullFifo(const std::string& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    readFd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int writeFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_TRUE(readFd_ >= 0 && writeFd >= 0) << std::strerror(errno);
    ::fcntl(writeFd, F_SETPIPE_SZ, 4096);
    const std::string filler(4096, '.');
    while (::write(writeFd, filler.data(), filler.size()) > 0) {
    }
    ::close(writeFd);
  }
  ~FullFifo() { ::close(readFd_); }

  // Reads what is there now; after drain(), everything until all writers are gone (for at
  // most ten seconds).
  std::string drain() { return readAll(false); }
  std::string readToEnd() { return readAll(true); }

 private:
  std::string readAll(bool toEnd) {
    std::string data;
    char buf[4096];
    waitUntil([&] {
      for (;;) {
        ssize_t n = ::read(readFd_, buf, sizeof buf);
        if (n <= 0) return !toEnd || n == 0 || errno != EAGAIN;
        data.append(buf, static_cast<size_t>(n));
      }
    });
    return data;
  }

  std::string path_;
  int readFd_ = -1;
};

// Whether the process's main thread waits to write to a full pipe.
bool blockedWritingToPipe(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (readFile(proc + "/wchan").find("pipe_write") != std::string::npos) return true;
  std::istringstream syscall(readFile(proc + "/syscall"));
  long number = -1;
  std::string fd;
  syscall >> number >> fd;
  return number == SYS_write && fd == "0x1";
}

size_t threadCount(pid_t pid) {
  return listDir("/proc/" + std::to_string(pid) + "/task").size();
}

TEST(SignalBeforeFrpcStarts, CancelsTheRunWithoutStartingFrpc) {
  FAULTS_REQUIRE_STANDIN();
  RunDirs dirs;
  const std::string fifoPath = dirs.sub("stdout");
  const std::string frpcStarted = dirs.sub("frpc.pid");
  FullFifo out(fifoPath);
  ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", fifoPath};
  for (const std::string& word : emulatorWords()) setup.argv.push_back(word);
  std::vector<std::string> launcher =
      dirs.args(kLauncher, {"--no-reserve", "--frpc", kStandinFrpc});
  setup.argv.insert(setup.argv.end(), launcher.begin(), launcher.end());
  setup.env = dirs.env();
  setup.env.push_back(envVar("STANDIN_READY", frpcStarted));
  Child child(setup);

  // Blocked in the "Exposing" line: armed, and frpc not started yet.
  ASSERT_TRUE(waitUntil([&] { return blockedWritingToPipe(child.pid()); }));
  const size_t threads = threadCount(child.pid());
  child.signal(SIGINT);
  // The first signal fires the cancellation and ends the watcher thread.
  ASSERT_TRUE(waitUntil([&] { return threadCount(child.pid()) < threads; }));
  std::string printed = out.drain();
  printed += out.readToEnd();
  ProcessResult r = child.wait();

  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_TRUE(printed.ends_with("Exposing http://127.0.0.1:8080 at https://app1.example.com\n"))
      << printed.substr(printed.size() > 200 ? printed.size() - 200 : 0);
  EXPECT_EQ(r.err, "zellport: context canceled\n");
  EXPECT_FALSE(pathExists(frpcStarted)) << "frpc was started";
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{}) << "configuration file left behind";
}

}  // namespace
}  // namespace zellport::testing
