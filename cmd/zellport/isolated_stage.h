// Running a stage that loads libcurl or libcrypto in a child process of its own. Once loaded,
// those libraries cannot be unloaded (OpenSSL stays for good), and the launcher then waits on
// frpc for hours: the child takes them with it when it ends, and the launcher stays small.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// Runs `stage` in a forked child process and returns what it returned there: the value, or the
// error with its chain of causes (their messages; nothing else crosses). The child shares the
// launcher's descriptors, so a line it writes to standard output is out before this returns.
// It is killed when the launcher ends (by a signal, say), and it leaves by _exit, so that
// neither the launcher's destructors nor its exit handlers run in it.
//
// Fails with "<name>: pipe: <reason>" or "<name>: fork: <reason>" when no child can be started,
// "<name>: helper process ended by signal N" when the child was killed before it handed its
// result over, and "<name>: helper process ended without a result (exit status N)" otherwise.
//
// Call it only while the process has a single thread: the child runs ordinary code (memory
// allocation, library loading), which a lock held by another thread at the fork would block.
Result<std::string> runIsolated(std::string_view name,
                                const std::function<Result<std::string>()>& stage);

// The same for a stage without a value.
Result<void> runIsolatedVoid(std::string_view name, const std::function<Result<void>()>& stage);

}  // namespace zellport
