// frpc 0.54.0 for this platform, from the per-user cache or downloaded into it.
#pragma once

#include <string>

#include "common/result.h"

namespace zellport {

// Returns the path of the cached frpc program under `cacheDir`, downloading, verifying and
// extracting frp's release archive first when the program is missing. Prints
// "Downloading <url>" when it downloads.
Result<std::string> ensureFRPC(const std::string& cacheDir);

}  // namespace zellport
