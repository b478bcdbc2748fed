// A stand-in for frpc, for black-box tests of the launcher. It accepts any arguments and is
// steered by environment variables, applied in this order:
//   STANDIN_RECORD=<file>  write what it was given: the arguments, the working directory, the
//                          blocked and ignored signals and the bytes of the file named after
//                          "-c"
//   STANDIN_READY=<file>   then create <file> holding its process id
//   STANDIN_SLEEP=<secs>   then sleep that long
//   STANDIN_CORE=1         then allow a core image (raise the soft core limit to the hard one);
//                          otherwise core images are switched off
//   STANDIN_SIGNAL=<n>     then end by signal n (default effect restored first)
//   STANDIN_EXIT=<n>       then exit with status n (default 0)
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<unreadable>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// "blocked=" and "ignored=" lines listing the signals 1 to 31 that are blocked or ignored.
std::string signalSets() {
  sigset_t mask;
  sigemptyset(&mask);
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::string blocked, ignored;
  for (int sig = 1; sig < 32; ++sig) {
    if (sigismember(&mask, sig) == 1) blocked += std::to_string(sig) + ",";
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      ignored += std::to_string(sig) + ",";
    }
  }
  return "blocked=" + blocked + "\nignored=" + ignored + "\n";
}

void record(const char* path, int argc, char** argv) {
  std::ofstream out(path, std::ios::binary);
  out << "argc=" << argc << "\n";
  std::string config;
  for (int i = 0; i < argc; ++i) {
    out << "argv[" << i << "]=" << argv[i] << "\n";
    if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) config = argv[i + 1];
  }
  char cwd[4096];
  out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  out << signalSets();
  out << "--- config ---\n" << (config.empty() ? "" : slurp(config));
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = env("STANDIN_RECORD")) record(path, argc, argv);
  if (const char* path = env("STANDIN_READY")) {
    std::ofstream(path) << ::getpid() << "\n";
  }
  if (const char* secs = env("STANDIN_SLEEP")) {
    unsigned left = static_cast<unsigned>(std::atoi(secs));
    while (left > 0) left = ::sleep(left);
  }
  struct rlimit core {};
  if (::getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = env("STANDIN_CORE") ? core.rlim_max : 0;
    ::setrlimit(RLIMIT_CORE, &core);
  }
  if (const char* sig = env("STANDIN_SIGNAL")) {
    int n = std::atoi(sig);
    ::signal(n, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, n);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(n);
    return 125;  // the signal did not end the process
  }
  const char* code = env("STANDIN_EXIT");
  return code ? std::atoi(code) : 0;
}
