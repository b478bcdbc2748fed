// Keeping a cache directory that lies in the shared temporary directory private, so that no
// other user can plant a program there for the launcher to run.
#pragma once

#include <string>

#include "common/result.h"

namespace zellport {

// The shared temporary directory: $TMPDIR when set and not empty, otherwise "/tmp".
std::string sharedTempDir();

// When `cacheDir` lies inside the shared temporary directory (compared as absolute, lexically
// cleaned paths; symbolic links are not resolved), creates it if missing, together with the
// missing directories between, each 0700 less the umask, and then refuses it unless it is a
// directory itself (not a symbolic link), owned by the real user id and not writable by group
// or others. Outside the shared temporary directory nothing is done or tested.
// Fails with "mkdir ..." or "lstat ..." system failures, or with "cache directory <dir> is not a
// private directory of the current user: <why>".
Result<void> ensurePrivateCacheDir(const std::string& cacheDir);

}  // namespace zellport
