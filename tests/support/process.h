// Running a program for a black-box test: arguments, environment and working directory in;
// standard output, standard error and how it ended out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zellport::testing {

struct ProcessSetup {
  std::vector<std::string> argv;  // argv[0] is the program path
  // The whole environment, "NAME=value" each; nothing is inherited.
  std::vector<std::string> env;
  std::string cwd;    // empty: the test's own
  std::string stdinData;  // fed to standard input, which is then closed
  std::chrono::milliseconds timeout{60000};  // then the process is killed and the test fails
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;   // -1 when ended by a signal
  int termSignal = 0;  // the signal that ended it, or 0
};

// A started process whose output goes to temporary files.
class Child {
 public:
  explicit Child(const ProcessSetup& setup);
  ~Child();  // kills and reaps the process if wait() was not called
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Standard output so far.
  std::string outSoFar() const;
  // Waits until standard output contains `text`; false after `timeout`.
  bool waitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  void signal(int sig) const;
  // Waits for the end (up to the setup's timeout), reaps, and returns what it wrote.
  ProcessResult wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string outPath_, errPath_;
  std::chrono::milliseconds timeout_;
};

ProcessResult runProcess(const ProcessSetup& setup);

// Environment helpers: "NAME=value".
std::string envVar(const std::string& name, const std::string& value);

}  // namespace zellport::testing
