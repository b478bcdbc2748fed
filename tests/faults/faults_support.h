// What the fault-injection tests share: the programs under test, one run's directories and
// environment, and the checks of what a run leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport::testing {

// The launcher as built, and the variant that provisions frpc from
// http://releases.zellport.test with kReleaseArchive as the one accepted archive.
inline const std::string kLauncher = FAULTS_LAUNCHER;
inline const std::string kProvisionLauncher = FAULTS_PROVISION_LAUNCHER;
// The stand-in frpc; empty when this tree does not build it yet.
inline const std::string kStandinFrpc = FAULTS_STANDIN_FRPC;
inline const std::string kEnospcPreload = FAULTS_PRELOAD;
inline const std::string kReleaseArchive = FAULTS_ARCHIVE;

inline constexpr const char* kReleaseHost = "http://releases.zellport.test";
inline constexpr const char* kHostname = "app1.example.com";

// Skips the current test when the stand-in frpc is not part of this tree yet.
#define FAULTS_REQUIRE_STANDIN()                                                 \
  do {                                                                           \
    if (::zellport::testing::kStandinFrpc.empty())                               \
      GTEST_SKIP() << "the stand-in frpc (tests/standin_frpc) is not built yet"; \
  } while (0)

// One run's directories: <root>/tmp is its TMPDIR, <root>/cache its cache directory (outside
// TMPDIR, so that no private-directory rule applies), <root>/home its HOME.
class RunDirs {
 public:
  RunDirs();
  std::string tmp() const { return root_.sub("tmp"); }
  std::string cache() const { return root_.sub("cache"); }
  std::string sub(const std::string& name) const { return root_.sub(name); }

  // The environment of a run: nothing inherited; TMPDIR, HOME, PATH, a token and an owner.
  std::vector<std::string> env() const;
  // The launcher's arguments for the subdomain app1 under example.com, local port 8080,
  // followed by `extra`.
  std::vector<std::string> args(const std::string& program,
                                const std::vector<std::string>& extra) const;

 private:
  TempDir root_;
};

// The bytes of the release archive that the provisioning variant accepts.
std::string releaseArchive();
// A run of the provisioning variant with no reservation, whose downloads go through the proxy
// `releaseServer` (as "http://releases.zellport.test/v0.54.0/<archive>").
ProcessSetup provisionRun(const RunDirs& dirs, const std::string& releaseServer);
// "Downloading <url>\n" for `archiveName`.
std::string downloadLine(const std::string& archiveName);

// Entries of the temporary directory; the launcher's configuration files among them are
// "zellport-frpc-<digits>.toml".
bool isConfigFileName(const std::string& name);
// Whether `text` is `before`, a configuration file name, then `after`.
::testing::AssertionResult namesConfigFile(const std::string& text, const std::string& before,
                                           const std::string& after);

// Paths below `cacheDir` (relative, sorted) of everything that is not a directory, leaving out
// the lock file that provisioning keeps for launchers sharing the cache.
std::vector<std::string> cacheFiles(const std::string& cacheDir);

// The archive name in a request for the release archive ("frp_0.54.0_linux_amd64.tar.gz").
std::string requestedArchive(const std::string& requestHead);
// "linux_amd64" from "frp_0.54.0_linux_amd64.tar.gz".
std::string platformOf(const std::string& archiveName);

// The words that start a target program in a cross build (the emulator and its options); empty
// otherwise. A shell that starts the launcher needs them in front of it.
std::vector<std::string> emulatorWords();

// Polls `condition` until it holds; false after `timeout`.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The size of the file at `path`, or -1.
long long fileSize(const std::string& path);
// The process id in a file that the stand-in frpc wrote ("<pid>\n"), or -1 until complete.
pid_t readPidFile(const std::string& path);
// Whether no process with this id exists any more (not even a zombie).
bool processGone(pid_t pid);

// "exit 1" / "signal 2" for failure messages.
std::string describe(const ProcessResult& r);

}  // namespace zellport::testing
