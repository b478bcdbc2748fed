/*
 * Builds and checks the maps of sparse tar entries and reads their logical content. A map comes
 * from one of three places: the numeric fields of an old GNU header area, the numblocks and map
 * records of pax formats 0.0 and 0.1, or decimal lines at the start of a 1.0 entry's data. The
 * parsers only cap the number of entries, and validSparseMap then checks order, overlap and
 * bounds. SparseReader walks the map, copying stored bytes for regions and writing zeros for
 * holes.
 */
#include "provision/tar_sparse.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "provision/tar_header.h"

namespace zellport {
namespace {

// Each old GNU entry is an offset field and a length field of this size, 24 bytes in all.
constexpr size_t kOldGnuNumberSize = 12;
// No valid decimal of a sparse map is longer; a longer line is malformed.
constexpr size_t kMaxTokenLength = 64;

Error mapTooLarge() {
  return Error("archive/tar: sparse map too large");
}

// Reads the newline-terminated decimals of a 1.0 map block by block.
class TokenReader {
 public:
  explicit TokenReader(ByteReader& data) : data_(data) {}

  // One line per call; pos_ and block_ carry over between calls, so a decimal may span two blocks.
  // Whole blocks are read so that the stored data begin at the next block boundary once the map
  // has been read.
  Result<int64_t> next() {
    std::string token;
    for (;;) {
      // pos_ starts at the block size, so the first call loads a block.
      if (pos_ == kTarBlockSize) {
        auto n = readFull(data_, block_, kTarBlockSize);
        if (!n) return std::move(n).error();
        // A short block means the map was cut off.
        if (*n < kTarBlockSize) return Error("unexpected EOF");
        pos_ = 0;
      }
      char c = block_[pos_++];
      if (c == '\n') break;
      // The check comes before the append, so a 65th character without a newline fails instead of
      // growing the token.
      if (token.size() == kMaxTokenLength) return invalidTarHeader();
      token += c;
    }
    auto value = parseDecimal(token);
    if (!value) return invalidTarHeader();
    return *value;
  }

 private:
  ByteReader& data_;
  char block_[kTarBlockSize];
  size_t pos_ = kTarBlockSize;
};

}  // namespace

// The cap is checked against the whole map, so calls for later extension areas that append to the
// same map cannot push it past kMaxSparseEntries.
Result<void> appendOldGnuSparseEntries(const char* area, size_t count, SparseMap& map) {
  for (size_t i = 0; i < count; ++i) {
    const char* entry = area + i * 2 * kOldGnuNumberSize;
    if (entry[0] == '\0') break;
    auto offset = parseTarNumeric({entry, kOldGnuNumberSize});
    auto length = parseTarNumeric({entry + kOldGnuNumberSize, kOldGnuNumberSize});
    if (!offset || !length) return invalidTarHeader();
    if (map.size() == kMaxSparseEntries) return mapTooLarge();
    map.push_back({*offset, *length});
  }
  return ok();
}

Result<SparseMap> parsePaxSparseMap(const PaxRecords& records) {
  auto count = parseDecimal(records.sparseNumBlocks);
  if (!count || *count < 0) return invalidTarHeader();
  // Checking the cap first keeps 2 * count from overflowing; "1000000000" fails here.
  if (static_cast<uint64_t>(*count) > kMaxSparseEntries) return mapTooLarge();
  const size_t wanted = 2 * static_cast<size_t>(*count);
  SparseMap map;
  std::string_view rest = records.sparseMap;
  size_t values = 0;
  int64_t offset = 0;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    auto number = parseDecimal(rest.substr(0, comma));
    // The values == wanted test stops an extra number as soon as it appears. For example,
    // "5,1,2,1" with a count of 2 parses into {5,1},{2,1}, and their order is left to
    // validSparseMap.
    if (!number || values == wanted) return invalidTarHeader();
    if (values++ % 2 == 0) {
      offset = *number;
    } else {
      map.push_back({offset, *number});
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
    if (rest.empty()) return invalidTarHeader();  // a trailing comma
  }
  // "0,1" with a count of 2 gives 2 values against 4 wanted; a count of 0 with an empty map gives
  // an empty map.
  if (values != wanted) return invalidTarHeader();
  return map;
}

Result<SparseMap> readSparseMap1x0(ByteReader& data) {
  TokenReader tokens(data);
  auto count = tokens.next();
  if (!count) return std::move(count).error();
  if (*count < 0) return invalidTarHeader();
  // The count is capped before the loop, so a huge count fails without any reads.
  if (static_cast<uint64_t>(*count) > kMaxSparseEntries) return mapTooLarge();
  SparseMap map;
  for (int64_t i = 0; i < *count; ++i) {
    auto offset = tokens.next();
    if (!offset) return std::move(offset).error();
    auto length = tokens.next();
    if (!length) return std::move(length).error();
    map.push_back({*offset, *length});
  }
  return map;
}

// Regions of length 0 and regions that touch are allowed; a region must not start before the
// previous one ends. For example, {5,6} with a size of 10 fails because it ends at 11.
bool validSparseMap(const SparseMap& map, int64_t size) {
  if (size < 0) return false;
  int64_t previousEnd = 0;
  for (const SparseEntry& e : map) {
    if (e.offset < 0 || e.length < 0) return false;
    // This is tested before the sum so that offset + length cannot overflow.
    if (e.offset > std::numeric_limits<int64_t>::max() - e.length) return false;
    if (e.offset + e.length > size || e.offset < previousEnd) return false;
    previousEnd = e.offset + e.length;
  }
  return true;
}

Result<size_t> SparseReader::read(char* buf, size_t size) {
  if (size == 0) return size_t{0};
  // At the logical end, one more byte is requested from `stored`; getting one means the map left
  // data unreferenced.
  if (pos_ >= size_) {
    char extra;
    auto n = stored_.read(&extra, 1);
    if (!n) return std::move(n).error();
    if (*n > 0) return Error("archive/tar: sparse file contains unreferenced data");
    return size_t{0};
  }
  while (index_ < map_.size() && map_[index_].offset + map_[index_].length <= pos_) ++index_;
  int64_t want = static_cast<int64_t>(std::min<uint64_t>(size, size_ - pos_));
  // Inside a region, at most its remaining bytes are read; a short read is returned as it is, and
  // the next call continues.
  if (index_ < map_.size() && pos_ >= map_[index_].offset) {
    want = std::min(want, map_[index_].offset + map_[index_].length - pos_);
    auto n = stored_.read(buf, static_cast<size_t>(want));
    if (!n) return std::move(n).error();
    if (*n == 0) return Error("archive/tar: sparse file references non-existent data");
    pos_ += static_cast<int64_t>(*n);
    return n;
  }
  // In a hole, zeros run up to the next region's start or the end of the file; for kSparse at
  // position 0 that is 100 zeros.
  int64_t holeEnd = index_ < map_.size() ? map_[index_].offset : size_;
  want = std::min(want, holeEnd - pos_);
  std::memset(buf, 0, static_cast<size_t>(want));
  pos_ += want;
  return static_cast<size_t>(want);
}

}  // namespace zellport
