// frpc 0.54.0 for this platform, from the per-user cache or downloaded into it.
//
// Cache layout below the cache directory (the platform shown as linux_arm):
//   frp/downloads/frp_0.54.0_linux_arm.tar.gz   the release archive, 0644 less the umask
//   frp/v0.54.0/linux_arm/frpc                  the program, exactly 0755
//   frp/.lock                                   serialises launchers that provision at once
// Every file arrives through "<path>.tmp" and a rename, so the final paths only ever name
// complete files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace zellport {

// What provisioning needs to know besides the cache directory.
struct ProvisionConfig {
  std::string releaseBaseURL;  // without a trailing "/"
  // Archive name and its SHA-256 digest as 64 hexadecimal digits.
  std::vector<std::pair<std::string, std::string>> archiveDigests;
  std::string platform;  // as frpPlatform() gives it
};

// The configuration this launcher was built with. Fails when frpPlatform() does.
Result<ProvisionConfig> buildProvisionConfig();

// Where the program lies in the cache: the path, and whether a file (not a directory) is there.
struct CachedFRPC {
  std::string path;
  bool present = false;
};

// Checks the cache directory (ensurePrivateCacheDir) and looks for the program, without
// downloading or loading any network or crypto library.
Result<CachedFRPC> findCachedFRPCWith(const std::string& cacheDir, const ProvisionConfig& config);

// findCachedFRPCWith with buildProvisionConfig().
Result<CachedFRPC> findCachedFRPC(const std::string& cacheDir);

// Returns "<cacheDir>/frp/v0.54.0/<platform>/frpc" (relative when `cacheDir` is empty). When the
// program is there (and not a directory) it is returned at once, with nothing printed or
// changed. Otherwise, holding the cache's lock: the release archive is downloaded unless cached
// (printing "Downloading <url>"), its digest verified, "frpc" extracted and set to mode 0755.
// Fails, besides the failures of the steps, when the cache directory is not private
// (ensurePrivateCacheDir) or no digest is known for the archive; nothing is created then.
Result<std::string> ensureFRPCWith(const std::string& cacheDir, const ProvisionConfig& config);

// ensureFRPCWith with buildProvisionConfig().
Result<std::string> ensureFRPC(const std::string& cacheDir);

}  // namespace zellport
