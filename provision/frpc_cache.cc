/*
 * Finds the frpc program in a per-user cache or provisions it there. findCachedFRPCWith checks
 * that the cache directory is private and whether a non-directory file sits at the program path,
 * and ensureFRPCWith returns at once when one does. Otherwise it looks up the archive's expected
 * digest, creates the program directory, and takes the cache lock. It then checks the path again,
 * and only then downloads or reuses the archive, verifies it, extracts frpc and sets its mode. The
 * digest lookup comes first, so a missing digest creates nothing inside the cache.
 */
#include "provision/frpc_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "common/build_config.h"
#include "common/os_error.h"
#include "common/path.h"
#include "provision/cache_lock.h"
#include "provision/digest.h"
#include "provision/download.h"
#include "provision/extract.h"
#include "provision/make_dirs.h"
#include "provision/platform.h"
#include "provision/private_cache_dir.h"

namespace zellport {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kProgramMode = 0755;

// "<cacheDir>/frp/v0.54.0/<platform>", where the program lies.
std::string programDirFor(const std::string& cacheDir, const ProvisionConfig& config) {
  // Example: cacheDir "/c" and platform linux_arm give "/c/frp/v0.54.0/linux_arm".
  return joinPath({cacheDir, "frp", "v" + std::string(frpVersion), config.platform});
}

bool isUsableFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, and any type but a directory counts. The mode is not checked, so
  // a cached program with mode 0700 is returned as it is.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Result<Sha256Digest> expectedDigest(const ProvisionConfig& config, const std::string& archiveName) {
  // The first entry with this name decides: a malformed first match fails even when a later
  // duplicate is well formed.
  for (const auto& [name, hex] : config.archiveDigests) {
    if (name != archiveName) continue;
    auto digest = parseSha256Hex(hex);
    if (!digest) return Error("the SHA-256 digest listed for " + archiveName + " is malformed");
    return *digest;
  }
  return Error("no SHA-256 digest is known for " + archiveName +
               "; pass --frpc PATH, or build with -DZELLPORT_FRP_CHECKSUMS_FILE=PATH (see "
               "README)");
}

// Downloads (unless cached), verifies and extracts the program. The caller holds the lock.
Result<void> provisionProgram(const std::string& cacheDir, const ProvisionConfig& config,
                              const Sha256Digest& digest, const std::string& programPath) {
  auto archive = downloadFRP(cacheDir, config.platform, config.releaseBaseURL);
  if (!archive) return std::move(archive).error();
  // A cached archive is checked as well: it may have been damaged or replaced since.
  auto verified = verifyArchiveDigest(*archive, digest);
  // A failed check stops here, before anything is written at programPath.
  if (!verified) return verified;
  auto extracted = extractTarGzBinary(*archive, "frpc", programPath);
  if (!extracted) return extracted;
  // Exactly 0755 whatever the umask, so that every user of a shared cache can run it.
  if (::chmod(programPath.c_str(), kProgramMode) != 0) {
    return osError("chmod", programPath, errno);
  }
  return ok();
}

}  // namespace

Result<ProvisionConfig> buildProvisionConfig() {
  auto platform = frpPlatform();
  if (!platform) return std::move(platform).error();
  ProvisionConfig config;
  // The build values are copied into strings, so the config owns its data.
  config.releaseBaseURL = std::string(build::releaseBaseURL());
  for (const auto& entry : build::archiveDigests()) {
    config.archiveDigests.emplace_back(std::string(entry.archiveName),
                                       std::string(entry.sha256Hex));
  }
  config.platform = std::move(platform).value();
  return config;
}

Result<CachedFRPC> findCachedFRPCWith(const std::string& cacheDir, const ProvisionConfig& config) {
  // The privacy check runs even when the program is already cached, so a cache that others can
  // write to is refused on the fast path too.
  auto privateDir = ensurePrivateCacheDir(cacheDir);
  if (!privateDir) return std::move(privateDir).error();
  CachedFRPC cached;
  cached.path = joinPath({programDirFor(cacheDir, config), "frpc"});
  cached.present = isUsableFile(cached.path);
  return cached;
}

Result<CachedFRPC> findCachedFRPC(const std::string& cacheDir) {
  auto config = buildProvisionConfig();
  if (!config) return std::move(config).error();
  return findCachedFRPCWith(cacheDir, *config);
}

Result<std::string> ensureFRPCWith(const std::string& cacheDir, const ProvisionConfig& config) {
  auto cached = findCachedFRPCWith(cacheDir, config);
  if (!cached) return std::move(cached).error();
  const std::string& programPath = cached->path;
  // Fast path: no digest, lock or network is needed, and nothing is changed.
  if (cached->present) return programPath;

  auto digest = expectedDigest(config, frpArchiveName(config.platform));
  if (!digest) return std::move(digest).error();
  // Creating the program directory also creates frp/, which must exist before the lock file there
  // is opened.
  auto made = makeDirs(programDirFor(cacheDir, config), kDirMode);
  if (!made) return std::move(made).error();

  // Another launcher may be provisioning the same cache; wait for it, then use what it
  // finished instead of writing the same temporary files at the same time.
  auto lock = CacheLock::acquire(joinPath({cacheDir, "frp", ".lock"}));
  if (!lock) return std::move(lock).error();
  // Checked again under the lock: a launcher that held it first may have finished the program, and
  // then nothing is downloaded. The lock object lives until this function returns.
  if (isUsableFile(programPath)) return programPath;

  auto provisioned = provisionProgram(cacheDir, config, *digest, programPath);
  if (!provisioned) return std::move(provisioned).error();
  return programPath;
}

Result<std::string> ensureFRPC(const std::string& cacheDir) {
  auto config = buildProvisionConfig();
  if (!config) return std::move(config).error();
  return ensureFRPCWith(cacheDir, *config);
}

}  // namespace zellport
