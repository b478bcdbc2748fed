/*
 * Builds what every fault run shares: its directories, argv and environment, checks of the names a
 * run leaves behind, and small polling and process probes. RunDirs creates its three
 * subdirectories at construction, so tmp(), cache() and the home directory exist before any run
 * starts. provisionRun points HTTP_PROXY at a FaultServer, so each download from the release host
 * arrives there as a proxy request whose first line carries the full URL, which requestedArchive
 * then takes apart.
 */
#include "tests/faults/faults_support.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zellport::testing {

RunDirs::RunDirs() {
  for (const char* name : {"tmp", "cache", "home"}) {
    // EXPECT_EQ is non-fatal: a failed mkdir is reported with its errno text but construction goes
    // on.
    EXPECT_EQ(::mkdir(root_.sub(name).c_str(), 0755), 0) << name << ": " << std::strerror(errno);
  }
}

std::vector<std::string> RunDirs::env() const {
  return {
      envVar("TMPDIR", tmp()),           envVar("HOME", root_.sub("home")),
      envVar("PATH", "/usr/bin:/bin"),   envVar("ZELLPORT_TOKEN", "fault-token"),
      envVar("ZELLPORT_OWNER", "alice"),
  };
}

std::vector<std::string> RunDirs::args(const std::string& program,
                                       const std::vector<std::string>& extra) const {
  // The fixed arguments always come first and `extra` follows them unchanged.
  std::vector<std::string> argv = {program, "-s", "app1", "-p", "8080", "--domain", "example.com"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

std::string releaseArchive() {
  return readFile(kReleaseArchive);
}

ProcessSetup provisionRun(const RunDirs& dirs, const std::string& releaseServer) {
  ProcessSetup setup;
  setup.argv = dirs.args(kProvisionLauncher, {"--no-reserve", "--cache-dir", dirs.cache()});
  setup.env = dirs.env();
  setup.env.push_back(envVar("HTTP_PROXY", releaseServer));
  return setup;
}

std::string downloadLine(const std::string& archiveName) {
  return std::string("Downloading ") + kReleaseHost + "/v0.54.0/" + archiveName + "\n";
}

bool isConfigFileName(const std::string& name) {
  const std::string prefix = "zellport-frpc-";
  const std::string suffix = ".toml";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  // Example: "zellport-frpc-4242.toml" leaves "4242", which passes; an empty middle, more than 10
  // characters or any non-digit fails.
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return !digits.empty() && digits.size() <= 10 &&
         digits.find_first_not_of("0123456789") == std::string::npos;
}

::testing::AssertionResult namesConfigFile(const std::string& text, const std::string& before,
                                           const std::string& after) {
  // The size check comes first so the substr length below can never wrap around.
  if (text.size() >= before.size() + after.size() && text.starts_with(before) &&
      text.ends_with(after) &&
      isConfigFileName(text.substr(before.size(), text.size() - before.size() - after.size()))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" is not \"" << before
                                       << "zellport-frpc-<digits>.toml" << after << "\"";
}

std::vector<std::string> cacheFiles(const std::string& cacheDir) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads make a missing or unreadable cacheDir end the loop with what was
  // gathered, without throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(cacheDir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Real directories are skipped, but a symlink to a directory is listed as an entry and not
    // descended into.
    if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
    std::string rel = std::filesystem::relative(it->path(), cacheDir, ec).string();
    if (rel == "frp/.lock") continue;
    files.push_back(rel);
  }
  // Iteration order is unspecified, so sorting lets tests compare against fixed vectors.
  std::sort(files.begin(), files.end());
  return files;
}

std::string requestedArchive(const std::string& requestHead) {
  std::string line = requestHead.substr(0, requestHead.find("\r\n"));
  size_t end = line.rfind(' ');
  size_t start = line.rfind('/', end);
  if (end == std::string::npos || start == std::string::npos) return "";
  return line.substr(start + 1, end - start - 1);
}

std::string platformOf(const std::string& archiveName) {
  const std::string prefix = "frp_0.54.0_";
  const std::string suffix = ".tar.gz";
  if (!archiveName.starts_with(prefix) || !archiveName.ends_with(suffix)) return "";
  return archiveName.substr(prefix.size(), archiveName.size() - prefix.size() - suffix.size());
}

std::vector<std::string> emulatorWords() {
  const std::string emulator = FAULTS_EMULATOR;  // the words joined with "|"
  std::vector<std::string> words;
  // An empty FAULTS_EMULATOR yields no words rather than one empty word; "a|b" yields "a" and "b".
  for (size_t start = 0; !emulator.empty();) {
    size_t bar = emulator.find('|', start);
    words.push_back(emulator.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return words;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds returns true even with
  // a zero timeout; it is polled every 5 ms.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

long long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

pid_t readPidFile(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Requiring the trailing newline keeps a pid file that is still being written from being read
  // half-way.
  if (text.empty() || text.back() != '\n') return -1;
  return static_cast<pid_t>(std::stol(text));
}

bool processGone(pid_t pid) {
  // Signal 0 only probes existence; a zombie still answers, and EPERM means the process exists
  // under another owner, so neither counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::string describe(const ProcessResult& r) {
  std::ostringstream out;
  // A terminating signal is reported instead of the exit code when both are set.
  if (r.termSignal != 0) {
    out << "ended by signal " << r.termSignal;
  } else {
    out << "exit " << r.exitCode;
  }
  out << "\n--- stdout ---\n" << r.out << "--- stderr ---\n" << r.err;
  return out.str();
}

}  // namespace zellport::testing
