// The frpc configuration file that asks frps for one HTTP proxy.
#pragma once

#include <string>

#include "common/options.h"
#include "common/result.h"

namespace zellport {

// Writes the configuration for `hostname` to a new file "zellport-frpc-<n>.toml" (mode 0600)
// in $TMPDIR or /tmp and returns its path; the caller owns and removes the file. On failure
// no file is left behind.
Result<std::string> writeConfig(Options options, const std::string& hostname);

}  // namespace zellport
