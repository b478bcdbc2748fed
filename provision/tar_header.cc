/*
 * Decodes one 512-byte tar header block. parseTarBlock() checks the checksum, picks the layout
 * from the magic and version fields, reads the name, link name, type and size, checks the other
 * numeric fields, and joins the ustar or star prefix in front of the name. Numeric fields go
 * through parseTarNumeric(), which chooses base-256 or octal by the high bit of the first byte;
 * parseDecimal() handles the text numbers of pax records. The numeric parsers return empty rather
 * than a value on malformed or overflowing input.
 */
#include "provision/tar_header.h"

#include <algorithm>
#include <limits>

namespace zellport {
namespace {

// Field positions: {offset, length}.
struct Field {
  size_t offset;
  size_t length;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr size_t kTypeFlag = 156;
constexpr Field kLinkName{157, 100};
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kDevMajor{329, 8};
constexpr Field kDevMinor{337, 8};
constexpr Field kUstarPrefix{345, 155};
// The star prefix starts at the same offset as the ustar one but ends at 476, which leaves room
// for the trailer at 508.
constexpr Field kStarPrefix{345, 131};
constexpr Field kStarTrailer{508, 4};

std::string_view field(const char* block, Field f) {
  return {block + f.offset, f.length};
}

bool checksumMatches(const char* block) {
  auto stored = parseTarNumeric(field(block, kChecksum));
  if (!stored) return false;
  int64_t unsignedSum = 0;
  int64_t signedSum = 0;
  for (size_t i = 0; i < kTarBlockSize; ++i) {
    // While summing, the checksum field counts as eight spaces; both sums are accepted, and a byte
    // of 0xff adds 255 to one and -1 to the other.
    bool inChecksum = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.length;
    char c = inChecksum ? ' ' : block[i];
    unsignedSum += static_cast<unsigned char>(c);
    signedSum += static_cast<signed char>(c);
  }
  return *stored == unsignedSum || *stored == signedSum;
}

TarFormat detectFormat(const char* block) {
  std::string_view magic = field(block, kMagic);
  if (magic == std::string_view("ustar\0", 6)) {
    // Star is tested before plain ustar, so a ustar block ending in "tar\0" is read as star.
    if (field(block, kStarTrailer) == std::string_view("tar\0", 4)) return TarFormat::kStar;
    return TarFormat::kUstar;
  }
  // GNU blocks have the magic "ustar " and the version " \0"; any other magic falls back to V7.
  if (magic == "ustar " && field(block, kVersion) == std::string_view(" \0", 2)) {
    return TarFormat::kGnu;
  }
  return TarFormat::kV7;
}

bool numericFieldsValid(const char* block, TarFormat format) {
  for (Field f : {kMode, kUid, kGid, kMtime}) {
    if (!parseTarNumeric(field(block, f))) return false;
  }
  // V7 blocks have no device fields, so those bytes are not checked.
  if (format == TarFormat::kV7) return true;
  return parseTarNumeric(field(block, kDevMajor)) && parseTarNumeric(field(block, kDevMinor));
}

std::optional<int64_t> parseBase256(std::string_view f) {
  // A set second-highest bit marks a negative number in two's complement.
  const unsigned char invert = (static_cast<unsigned char>(f[0]) & 0x40) ? 0xff : 0x00;
  uint64_t x = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(f[i]) ^ invert;
    // The marker bit of the first byte is not part of the value; for example, 0x80, ten zero bytes
    // and 0x01 give 1.
    if (i == 0) c &= 0x7f;
    // Stops before a shift would drop a set byte, so values wider than 64 bits fail; the check
    // after the loop then rejects bit 63 so the value fits int64_t.
    if ((x >> 56) > 0) return std::nullopt;
    x = x << 8 | c;
  }
  if ((x >> 63) > 0) return std::nullopt;
  auto value = static_cast<int64_t>(x);
  // For a negative field the bytes were inverted, so ~ restores the sign; for example, all bytes
  // 0xff give x = 0 and a value of -1.
  return invert ? ~value : value;
}

std::optional<int64_t> parseOctal(std::string_view f) {
  // Leading and trailing spaces and NULs are padding, so a field holding only padding reads as 0.
  size_t begin = f.find_first_not_of(std::string_view(" \0", 2));
  if (begin == std::string_view::npos) return 0;
  size_t end = f.find_last_not_of(std::string_view(" \0", 2)) + 1;
  // An inner NUL ends the digits; for example, "12\0 7" keeps only "12".
  std::string_view digits = tarString(f.substr(begin, end - begin));
  if (digits.empty()) return std::nullopt;
  uint64_t x = 0;
  for (char c : digits) {
    if (c < '0' || c > '7') return std::nullopt;
    // Refuses before the shift would push set bits out of the 64-bit value.
    if (x > (std::numeric_limits<uint64_t>::max() >> 3)) return std::nullopt;
    x = x << 3 | static_cast<uint64_t>(c - '0');
  }
  if (x > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(x);
}

}  // namespace

Error invalidTarHeader() {
  return Error("archive/tar: invalid tar header");
}

bool isZeroBlock(const char* block) {
  return std::all_of(block, block + kTarBlockSize, [](char c) { return c == 0; });
}

std::string_view tarString(std::string_view f) {
  return f.substr(0, f.find('\0'));
}

std::optional<int64_t> parseTarNumeric(std::string_view f) {
  if (!f.empty() && (static_cast<unsigned char>(f[0]) & 0x80)) return parseBase256(f);
  return parseOctal(f);
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t x = 0;
  // A negative number may reach INT64_MAX + 1, the magnitude of INT64_MIN.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + negative;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // The check is arranged so that x * 10 + digit never exceeds limit and the check itself cannot
    // overflow.
    if (x > (limit - digit) / 10) return std::nullopt;
    x = x * 10 + digit;
  }
  // Negating x - 1 and then subtracting 1 reaches INT64_MIN without negating 2^63; for example,
  // "-9223372036854775808" gives x = 2^63.
  if (negative) return x == 0 ? 0 : -static_cast<int64_t>(x - 1) - 1;
  return static_cast<int64_t>(x);
}

Result<TarBlockHeader> parseTarBlock(const char* block) {
  if (!checksumMatches(block)) return invalidTarHeader();
  TarBlockHeader header;
  header.format = detectFormat(block);
  header.typeFlag = block[kTypeFlag];
  header.name = std::string(tarString(field(block, kName)));
  header.linkName = std::string(tarString(field(block, kLinkName)));
  auto size = parseTarNumeric(field(block, kSize));
  // Every numeric field must parse even though only the size is kept, so a damaged mode, uid, gid,
  // mtime or device field fails the whole header.
  if (!size || !numericFieldsValid(block, header.format)) return invalidTarHeader();
  header.size = *size;
  std::string_view prefix;
  if (header.format == TarFormat::kUstar) prefix = tarString(field(block, kUstarPrefix));
  if (header.format == TarFormat::kStar) prefix = tarString(field(block, kStarPrefix));
  // For example, prefix "usr/share" and name "doc" give "usr/share/doc"; an empty prefix leaves
  // the name unchanged.
  if (!prefix.empty()) header.name = std::string(prefix) + "/" + header.name;
  return header;
}

}  // namespace zellport
