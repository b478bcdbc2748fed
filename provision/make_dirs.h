// Creating a directory together with every missing directory above it.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/result.h"

namespace zellport {

// Creates `path` and each missing directory on the way, each with `mode` (less the umask);
// directories that exist are left as they are. Succeeds when `path` already is a directory (a
// symbolic link to one counts). Fails with "mkdir <dir>: <reason>" naming the first directory
// that could not be made, "not a directory" when something else stands in the way. An empty
// path is the current directory.
Result<void> makeDirs(const std::string& path, mode_t mode);

}  // namespace zellport
