// A streaming gzip decompressor: one or more gzip members read as one continuous stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/result.h"
#include "provision/extract.h"

namespace zellport {

// Reads the decompressed content of the gzip members that `source` holds one after another.
// Memory use is fixed: one input buffer and zlib's inflate state.
//
// Failure texts: "EOF" (an empty source), "unexpected EOF" (the source ends inside a member),
// "gzip: invalid header" (wrong magic bytes, a compression method other than deflate, a wrong
// header checksum), "flate: corrupt input before offset N" (N counts bytes of the source),
// "gzip: invalid checksum" (a trailer whose CRC-32 or length does not match), and the source's
// own failures unchanged. A failure is final: every later read returns it again.
class GzipReader final : public ByteReader {
 public:
  // Starts reading `source`, which must outlive the reader, and checks the first member
  // header at once.
  static Result<std::unique_ptr<GzipReader>> open(ByteReader& source);

  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Returns decompressed bytes, 0 at the clean end: end of the source right after a trailer.
  // A member's trailer is checked when reading reaches it.
  Result<size_t> read(char* buf, size_t size) override;

 private:
  explicit GzipReader(ByteReader& source);

  Result<size_t> readInput(uint8_t* dst, size_t size);
  Result<void> fillInput();
  Result<void> skipInput(size_t size, uint32_t& crc);
  Result<void> skipString(uint32_t& crc);
  Result<bool> readMemberHeader(bool first);
  Result<void> checkTrailer();
  Result<size_t> inflateSome(char* buf, size_t size);
  Result<size_t> fail(Error error);

  static constexpr size_t kInputBufferSize = size_t{32} * 1024;

  ByteReader& source_;
  z_stream stream_{};
  bool streamReady_ = false;
  uint8_t input_[kInputBufferSize];
  uint64_t inputStart_ = 0;  // offset in the source of input_[0]
  bool sourceEnded_ = false;
  bool memberEnded_ = false;
  bool finished_ = false;
  uint32_t crc_ = 0;
  uint32_t size_ = 0;  // decompressed length of the member, modulo 2^32 like ISIZE
  std::optional<Error> error_;
};

}  // namespace zellport
