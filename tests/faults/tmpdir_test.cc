// A temporary directory that cannot take the configuration file: the run fails before
// anything is started or reserved, and no file is left behind.
#include <gtest/gtest.h>

#include "tests/faults/faults_support.h"

namespace zellport::testing {
namespace {

struct TmpDirCase {
  const char* name;
  // Makes the unusable temporary directory inside `dirs`; returns its path.
  std::string (*prepare)(const RunDirs& dirs);
  const char* enospcSuffix;  // nullptr: no disk-full interposer
  const char* operation;
  const char* reason;
};

std::string regularFile(const RunDirs& dirs) {
  std::string path = dirs.sub("not-a-dir");
  writeFile(path, "a file, not a directory\n");
  return path;
}

std::string missingDir(const RunDirs& dirs) {
  return dirs.sub("missing");
}

std::string fullDisk(const RunDirs& dirs) {
  return dirs.tmp();
}

const TmpDirCase kTmpDirCases[] = {
    // Running as root would bypass permission bits, so an unwritable TMPDIR is made by naming
    // something that is not a directory.
    {"RegularFile", regularFile, nullptr, "open", "not a directory"},
    {"Missing", missingDir, nullptr, "open", "no such file or directory"},
    {"FullDisk", fullDisk, ".toml", "write", "no space left on device"},
};

void PrintTo(const TmpDirCase& c, std::ostream* os) {
  *os << c.name;
}

class TmpDirFault : public ::testing::TestWithParam<TmpDirCase> {};

TEST_P(TmpDirFault, FailsBeforeStartingAndLeavesNoConfigFile) {
  const TmpDirCase& c = GetParam();
  RunDirs dirs;
  std::string tmpdir = c.prepare(dirs);
  ProcessSetup setup;
  // The frpc path is never looked at before the configuration is written; a launcher that went
  // on regardless would fail differently.
  setup.argv = dirs.args(
      kLauncher, {"--no-reserve", "--frpc", dirs.sub("no-frpc"), "--cache-dir", dirs.cache()});
  setup.env = dirs.env();
  setup.env[0] = envVar("TMPDIR", tmpdir);
  if (c.enospcSuffix != nullptr) {
    setup.env.push_back(envVar("LD_PRELOAD", kEnospcPreload));
    setup.env.push_back(envVar("FAULT_ENOSPC_SUFFIX", c.enospcSuffix));
  }

  ProcessResult r = runProcess(setup);

  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(namesConfigFile(r.err, std::string("zellport: ") + c.operation + " " + tmpdir + "/",
                              std::string(": ") + c.reason + "\n"));
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{}) << "configuration file left behind";
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, TmpDirFault, ::testing::ValuesIn(kTmpDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zellport::testing
