// The 512-byte header block of a tar archive (V7, ustar, GNU and star layouts) and its
// numeric fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

constexpr size_t kTarBlockSize = 512;

enum class TarFormat { kV7, kUstar, kGnu, kStar };

// The fields of one header block that reading an archive needs.
struct TarBlockHeader {
  std::string name;  // with the ustar or star prefix joined in front
  std::string linkName;
  char typeFlag = 0;
  int64_t size = 0;  // may be negative (base-256); callers reject that
  TarFormat format = TarFormat::kV7;
};

// "archive/tar: invalid tar header"
Error invalidTarHeader();

bool isZeroBlock(const char* block);

// Decodes a header block. Fails with invalidTarHeader() when the header checksum (taken as an
// unsigned or a signed byte sum) does not match or a numeric field is malformed.
Result<TarBlockHeader> parseTarBlock(const char* block);

// A numeric field: base-256 when the first byte has its high bit set, otherwise octal digits
// padded with spaces or NULs. Empty means nothing when the field is malformed or overflows.
std::optional<int64_t> parseTarNumeric(std::string_view field);

// A decimal integer with an optional sign, as pax records and sparse maps hold them.
std::optional<int64_t> parseDecimal(std::string_view text);

// The text of a field up to its first NUL.
std::string_view tarString(std::string_view field);

}  // namespace zellport
