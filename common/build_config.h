// Build-time settings of the launcher, fixed when it is configured (CMake cache variables
// ZELLPORT_DEFAULT_BASE_DOMAIN, ZELLPORT_RELEASE_BASE_URL, ZELLPORT_ARCHIVE_DIGESTS and
// ZELLPORT_FRP_CHECKSUMS_FILE). Each binary links exactly one generated definition.
#pragma once

#include <string_view>
#include <vector>

namespace zellport::build {

// The base domain used when ZELLPORT_DOMAIN is empty or unset.
std::string_view defaultBaseDomain();

// Where frp's release archives are published, without a trailing "/".
std::string_view releaseBaseURL();

struct ArchiveDigest {
  std::string_view archiveName;  // e.g. "frp_0.54.0_linux_arm.tar.gz"
  std::string_view sha256Hex;    // 64 lower-case hexadecimal digits
};

// The SHA-256 digest each known release archive must have. Empty unless the build supplied them.
const std::vector<ArchiveDigest>& archiveDigests();

}  // namespace zellport::build
