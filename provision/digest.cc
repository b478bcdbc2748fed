/*
 * Converts SHA-256 digests to and from 64 hexadecimal digits and hashes a file by streaming it
 * through Sha256Stream in 64 KiB reads. It also checks a downloaded archive against an expected
 * digest, deleting the archive on a mismatch.
 */
#include "provision/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/os_error.h"
#include "provision/sha256_stream.h"

namespace zellport {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;

// Returns the digit's value from 0 to 15, or -1 so that callers can reject any other character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Closes the descriptor on every return from sha256File, including the error paths.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

std::optional<Sha256Digest> parseSha256Hex(std::string_view hex) {
  Sha256Digest digest{};
  // Only exactly 64 characters pass; 63 or 65 return nullopt before any digit is read.
  if (hex.size() != digest.size() * 2) return std::nullopt;
  for (size_t i = 0; i < digest.size(); ++i) {
    int high = hexValue(hex[2 * i]);
    int low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For the pair "BA", 11 * 16 + 10 gives the byte 186.
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return digest;
}

std::string sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    // High nibble first: the byte 186 (0xba) becomes "b" and then "a".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

Result<Sha256Digest> sha256File(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  FdCloser closer{fd};

  auto sha = Sha256Stream::start();
  if (!sha) return std::move(sha).error();
  auto buffer = std::make_unique<char[]>(kReadBufferSize);
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kReadBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", path, errno);
    }
    // A read of zero bytes means end of file; an empty file reaches finish without any update
    // call.
    if (n == 0) break;
    if (auto updated = sha->update(buffer.get(), static_cast<size_t>(n)); !updated) {
      return std::move(updated).error();
    }
  }
  return sha->finish();
}

Result<void> verifyArchiveDigest(const std::string& archivePath, const Sha256Digest& expected) {
  auto actual = sha256File(archivePath);
  if (!actual) return std::move(actual).error();
  if (*actual == expected) return ok();
  // A damaged or replaced archive must not be extracted, nor reused by the next run.
  ::unlink(archivePath.c_str());
  return Error("archive " + archivePath + " does not match its expected SHA-256 digest (got " +
               sha256Hex(*actual) + ", want " + sha256Hex(expected) + "); removed it");
}

}  // namespace zellport
