/*
 * Decompresses a sequence of gzip members from a ByteReader as one continuous stream. open() sets
 * up raw inflate and parses the first member header. read() then alternates inflateSome() over a
 * member's deflate data with checkTrailer() and readMemberHeader() for the next member. All input
 * passes through the one input_ buffer, which fillInput() refills only when zlib's avail_in is
 * empty, so header, deflate and trailer bytes are consumed in source order through the same
 * z_stream pointers. crc_ and size_ accumulate over the current member's output and restart with
 * each header, and the first failure is kept in error_ and returned by every later read.
 */
#include "provision/gzip_reader.h"

#include <algorithm>
#include <climits>
#include <string>

namespace zellport {
namespace {

constexpr uint8_t kMagic1 = 0x1f;
constexpr uint8_t kMagic2 = 0x8b;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kFlagHeaderCrc = 1 << 1;
constexpr uint8_t kFlagExtra = 1 << 2;
constexpr uint8_t kFlagName = 1 << 3;
constexpr uint8_t kFlagComment = 1 << 4;
// The fixed header is 10 bytes: two magic bytes, the method, the flags, then six bytes that only
// feed the header CRC; the trailer is CRC-32 then length, 4 little-endian bytes each.
constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
// zlib counts in uInt; larger reads are served in pieces of this size.
constexpr size_t kMaxInflateChunk = 1u << 30;

Error invalidHeader() {
  return Error("gzip: invalid header");
}
Error unexpectedEOF() {
  return Error("unexpected EOF");
}

uint32_t readLE32(const uint8_t* p) {
  // Little-endian: bytes 01 02 03 04 give 0x04030201.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

GzipReader::GzipReader(ByteReader& source) : source_(source) {
  // With nothing available at the start of the buffer, the first fillInput() reads from the
  // source.
  stream_.next_in = input_;
  stream_.avail_in = 0;
}

GzipReader::~GzipReader() {
  // inflateEnd runs only after inflateInit2 succeeded, which is when streamReady_ is set.
  if (streamReady_) inflateEnd(&stream_);
}

Result<std::unique_ptr<GzipReader>> GzipReader::open(ByteReader& source) {
  std::unique_ptr<GzipReader> reader(new GzipReader(source));
  // A negative window size asks for raw deflate data: the member framing is read here.
  if (inflateInit2(&reader->stream_, -MAX_WBITS) != Z_OK) return Error("gzip: out of memory");
  reader->streamReady_ = true;
  // An empty source, a short one or one that is not gzip fails here rather than on the first read.
  auto header = reader->readMemberHeader(true);
  if (!header) return std::move(header).error();
  return reader;
}

Result<void> GzipReader::fillInput() {
  if (stream_.avail_in > 0 || sourceEnded_) return ok();
  // The bytes from input_ to next_in have all been consumed; adding their count before the buffer
  // is overwritten keeps inputStart_ the source offset of input_[0]. For example, a fully consumed
  // 32768-byte buffer adds 32768.
  inputStart_ += static_cast<uint64_t>(stream_.next_in - input_);
  auto n = source_.read(reinterpret_cast<char*>(input_), kInputBufferSize);
  if (!n) return std::move(n).error();
  stream_.next_in = input_;
  stream_.avail_in = static_cast<uInt>(*n);
  // A zero-byte read marks the source ended; later calls return at once with avail_in still 0,
  // which callers take as end of input.
  if (*n == 0) sourceEnded_ = true;
  return ok();
}

Result<size_t> GzipReader::readInput(uint8_t* dst, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (auto filled = fillInput(); !filled) return std::move(filled).error();
    // At the end of the source this returns a short count rather than failing; each caller decides
    // whether that is an error.
    if (stream_.avail_in == 0) break;
    size_t n = std::min<size_t>(size - done, stream_.avail_in);
    std::copy_n(stream_.next_in, n, dst + done);
    stream_.next_in += n;
    stream_.avail_in -= static_cast<uInt>(n);
    done += n;
  }
  return done;
}

Result<void> GzipReader::skipInput(size_t size, uint32_t& crc) {
  uint8_t chunk[512];
  while (size > 0) {
    size_t want = std::min(size, sizeof chunk);
    auto n = readInput(chunk, want);
    if (!n) return std::move(n).error();
    if (*n < want) return unexpectedEOF();
    // Skipped bytes still feed the CRC that the optional header checksum is compared with.
    crc = crc32(crc, chunk, static_cast<uInt>(want));
    size -= want;
  }
  return ok();
}

// Skips a zero-terminated field (file name or comment), whatever its length.
Result<void> GzipReader::skipString(uint32_t& crc) {
  for (;;) {
    uint8_t c;
    auto n = readInput(&c, 1);
    if (!n) return std::move(n).error();
    // The source ended before the terminating zero byte.
    if (*n == 0) return unexpectedEOF();
    crc = crc32(crc, &c, 1);
    if (c == 0) return ok();
  }
}

// Reads one member header. The end of the source before a further member is the clean end
// (false); before the first member it is "EOF".
Result<bool> GzipReader::readMemberHeader(bool first) {
  uint8_t header[kHeaderSize];
  auto n = readInput(header, kHeaderSize);
  if (!n) return std::move(n).error();
  // Zero bytes means the source ended exactly at a member boundary; a partial header is always
  // unexpected EOF.
  if (*n == 0) {
    if (first) return Error("EOF");
    return false;
  }
  if (*n < kHeaderSize) return unexpectedEOF();
  if (header[0] != kMagic1 || header[1] != kMagic2 || header[2] != kMethodDeflate) {
    return invalidHeader();
  }
  const uint8_t flags = header[3];
  uint32_t crc = crc32(0, header, kHeaderSize);
  if (flags & kFlagExtra) {
    uint8_t len[2];
    auto got = readInput(len, 2);
    if (!got) return std::move(got).error();
    if (*got < 2) return unexpectedEOF();
    crc = crc32(crc, len, 2);
    // The extra-field length is little-endian: bytes 0x08 0x00 skip 8 bytes.
    if (auto skipped = skipInput(len[0] | len[1] << 8, crc); !skipped) {
      return std::move(skipped).error();
    }
  }
  // The name precedes the comment in the header, so this order matches the bytes.
  for (uint8_t flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    if (auto skipped = skipString(crc); !skipped) return std::move(skipped).error();
  }
  if (flags & kFlagHeaderCrc) {
    uint8_t sum[2];
    auto got = readInput(sum, 2);
    if (!got) return std::move(got).error();
    if (*got < 2) return unexpectedEOF();
    // The stored value is the low 16 bits of the CRC-32 over every header byte before it, optional
    // fields included.
    if (static_cast<uint32_t>(sum[0] | sum[1] << 8) != (crc & 0xffff)) return invalidHeader();
  }
  // Raw inflate state restarts for the new member's deflate data; crc_ and size_ restart at 0 for
  // its trailer check.
  inflateReset(&stream_);
  crc_ = 0;
  size_ = 0;
  return true;
}

Result<void> GzipReader::checkTrailer() {
  uint8_t trailer[kTrailerSize];
  auto n = readInput(trailer, kTrailerSize);
  if (!n) return std::move(n).error();
  if (*n < kTrailerSize) return unexpectedEOF();
  // size_ wraps modulo 2^32 just as the stored length does, so members over 4 GiB still compare
  // equal.
  if (readLE32(trailer) != crc_ || readLE32(trailer + 4) != size_) {
    return Error("gzip: invalid checksum");
  }
  return ok();
}

// Inflates into `buf` until some output is produced or the member's deflate data end.
Result<size_t> GzipReader::inflateSome(char* buf, size_t size) {
  // avail_out is a uInt, so a request over 1 GiB is served partially and the caller gets fewer
  // bytes than asked.
  size = std::min(size, kMaxInflateChunk);
  stream_.next_out = reinterpret_cast<Bytef*>(buf);
  stream_.avail_out = static_cast<uInt>(size);
  for (;;) {
    if (auto filled = fillInput(); !filled) return std::move(filled).error();
    int ret = inflate(&stream_, Z_NO_FLUSH);
    // Output is what inflate did not leave unused: size 4096 with avail_out 1000 gives 3096.
    size_t produced = size - stream_.avail_out;
    if (ret == Z_STREAM_END) {
      // Input after the deflate data stays in input_ at next_in, where checkTrailer() reads it.
      memberEnded_ = true;
    } else if (ret == Z_BUF_ERROR && stream_.avail_in == 0) {
      // No progress without more input: read more, unless the source has ended.
      if (sourceEnded_) return unexpectedEOF();
    } else if (ret == Z_MEM_ERROR) {
      return Error("gzip: out of memory");
    } else if (ret != Z_OK) {
      // Source offset just past the bytes inflate consumed: the buffer's start offset plus what
      // was taken from the buffer.
      uint64_t offset = inputStart_ + static_cast<uint64_t>(stream_.next_in - input_);
      return Error("flate: corrupt input before offset " + std::to_string(offset));
    }
    // Returns 0 only at a member end with no output; otherwise the loop refills input until some
    // output appears.
    if (produced > 0 || memberEnded_) {
      // The CRC and length cover exactly the bytes handed to the caller.
      crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(produced));
      size_ += static_cast<uint32_t>(produced);
      return produced;
    }
  }
}

Result<size_t> GzipReader::fail(Error error) {
  error_ = error;
  return error;
}

Result<size_t> GzipReader::read(char* buf, size_t size) {
  if (error_) return *error_;
  // A zero-size request returns 0 without touching the stream.
  if (finished_ || size == 0) return size_t{0};
  for (;;) {
    if (memberEnded_) {
      // The trailer follows the deflate data directly and must match before a further member is
      // looked for.
      if (auto checked = checkTrailer(); !checked) return fail(std::move(checked).error());
      auto next = readMemberHeader(false);
      if (!next) return fail(std::move(next).error());
      // False means the source ended right after the trailer, the clean end; finished_ then makes
      // every later read return 0.
      if (!*next) {
        finished_ = true;
        return size_t{0};
      }
      memberEnded_ = false;
    }
    auto n = inflateSome(buf, size);
    if (!n) return fail(std::move(n).error());
    // An empty member gives 0 with memberEnded_ set, so the loop goes on to its trailer and the
    // next member instead of reporting the end.
    if (*n > 0) return n;
  }
}

}  // namespace zellport
