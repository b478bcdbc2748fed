// SHA-256 digests of release archives.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

using Sha256Digest = std::array<uint8_t, 32>;

// Reads 64 hexadecimal digits (either case); nullopt for anything else.
std::optional<Sha256Digest> parseSha256Hex(std::string_view hex);

// 64 lower-case hexadecimal digits.
std::string sha256Hex(const Sha256Digest& digest);

// The SHA-256 digest of the file's whole content, read through a fixed-size buffer. Fails with
// "open <path>: <reason>" or "read <path>: <reason>".
Result<Sha256Digest> sha256File(const std::string& path);

// Succeeds when the file at `archivePath` has the digest `expected`. On a mismatch the file is
// removed (a failed removal is ignored) and the error names the archive path.
Result<void> verifyArchiveDigest(const std::string& archivePath, const Sha256Digest& expected);

}  // namespace zellport
