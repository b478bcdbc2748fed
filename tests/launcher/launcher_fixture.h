// Runs the launcher binary with a stand-in frpc, a private temporary directory (TMPDIR, where
// the configuration file goes) and a working directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport::testing {

class LauncherTest : public ::testing::Test {
 protected:
  // The environment of every run: TMPDIR, HOME, a token and an owner; PATH is unset.
  // Set a value to "" to leave the variable out.
  std::map<std::string, std::string> env_;

  LauncherTest();

  // zellport, then `args`.
  ProcessSetup setup(const std::vector<std::string>& args) const;
  ProcessResult run(const std::vector<std::string>& args) const { return runProcess(setup(args)); }

  // -s app1 -p 8080 --no-reserve --frpc <stand-in>, then `more`.
  std::vector<std::string> standinArgs(const std::vector<std::string>& more = {}) const;

  // Nothing left in the temporary directory (the configuration file is gone).
  void expectTmpEmpty() const;

  // The process id the stand-in wrote to its ready file, once it exists.
  int waitForStandin(const std::string& readyFile) const;

  TempDir tmp_;   // TMPDIR of the launcher
  TempDir work_;  // working directory, HOME and the stand-in's record files
};

// Whether a process with this id (not a zombie of ours) still exists.
bool processExists(int pid);

}  // namespace zellport::testing
