// Fetching frp's release archive into the cache.
#pragma once

#include <string>

#include "common/result.h"

namespace zellport {

// Returns the path of frp's release archive for `platform` in the cache,
// "<cacheDir>/frp/downloads/frp_0.54.0_<platform>.tar.gz". When nothing but a directory is
// there, prints "Downloading <url>" on standard output and fetches
// "<releaseBaseURL>/v0.54.0/<archive name>" through a temporary file next to it (mode 0644 less
// the umask), renamed into place once complete.
// Fails with "mkdir ..." for the directory, the HTTP client's failure ("Get <quoted url>: ..."),
// "download failed: <status text>" for any status but 200 (no temporary file is made), a read
// or write failure of the body (the temporary file removed), or a "rename ..." failure (the
// temporary file left).
Result<std::string> downloadFRP(const std::string& cacheDir, const std::string& platform,
                                const std::string& releaseBaseURL);

}  // namespace zellport
