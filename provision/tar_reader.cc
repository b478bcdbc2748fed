/*
 * Reads a tar archive from a ByteReader as a sequence of entries. next() runs advance(), which
 * first skips the rest of the current entry and its padding, then reads header blocks and gathers
 * pax records and GNU long names in a Pending until a header describes a real entry; finishEntry()
 * applies them, and setUpSparse() may put a SparseReader over the stored data. startData() sets
 * remaining_ and padding_ for each header, and StoredData and skipRest() both use them, so every
 * byte of data and padding is consumed before the next header is read. The first failure is kept
 * and returned by every later next().
 */
#include "provision/tar_reader.h"

#include <algorithm>
#include <utility>

namespace zellport {
namespace {

// pax records and GNU long names are read into memory whole; longer ones are refused.
constexpr int64_t kMaxMetadataSize = 1 << 20;

// Old GNU sparse headers: four map entries in the header block, 21 in each extension block
// that follows it, each entry two 12-byte numbers.
constexpr size_t kOldGnuSparseArea = 386;
// The offsets follow from 24-byte entries: 386 + 4 × 24 = 482, and 21 × 24 = 504 in an extension
// block.
constexpr size_t kOldGnuSparseEntries = 4;
constexpr size_t kOldGnuIsExtended = 482;
constexpr size_t kOldGnuRealSize = 483;
constexpr size_t kOldGnuExtensionEntries = 21;
constexpr size_t kOldGnuExtensionIsExtended = 504;

Error unexpectedEOF() {
  return Error("unexpected EOF");
}

// Links, devices, directories and FIFOs store no data, whatever their size field says.
bool storesNoData(char typeFlag) {
  // In ustar, flags 1 to 6 are hard link, symlink, character device, block device, directory and
  // FIFO.
  return typeFlag >= '1' && typeFlag <= '6';
}

int64_t paddingFor(int64_t size) {
  constexpr auto block = static_cast<int64_t>(kTarBlockSize);
  // For example, 700 bytes of data need 324 bytes of padding, and 1024 bytes need none.
  return (block - size % block) % block;
}

}  // namespace

Result<size_t> TarReader::StoredData::read(char* buf, size_t size) {
  // Reads at most remaining_ bytes, so callers never read into the padding or the next header.
  if (reader_.remaining_ == 0 || size == 0) return size_t{0};
  auto want = static_cast<size_t>(std::min<uint64_t>(size, reader_.remaining_));
  auto n = reader_.source_.read(buf, want);
  if (!n) return std::move(n).error();
  // A source that ends before remaining_ is used up means the archive is truncated.
  if (*n == 0) return unexpectedEOF();
  reader_.remaining_ -= static_cast<int64_t>(*n);
  return n;
}

ByteReader& TarReader::data() {
  if (sparse_) return *sparse_;
  return stored_;
}

Result<bool> TarReader::next() {
  // Once it has failed or ended, the reader stays that way without reading the source again.
  if (error_) return *error_;
  if (ended_) return false;
  auto result = advance();
  if (!result) {
    error_ = result.error();
  } else if (!*result) {
    ended_ = true;
  }
  return result;
}

Result<void> TarReader::skipRest() {
  // The old entry's sparse view is dropped, and skipping goes by the stored bytes alone.
  sparse_.reset();
  char buf[8192];
  // Each read lowers remaining_; a source that ends early makes StoredData fail with "unexpected
  // EOF", which ends the loop.
  while (remaining_ > 0) {
    auto n = stored_.read(buf, sizeof buf);
    if (!n) return std::move(n).error();
  }
  if (padding_ > 0) {
    auto n = readFull(source_, buf, static_cast<size_t>(padding_));
    if (!n) return std::move(n).error();
    if (*n < static_cast<size_t>(padding_)) return unexpectedEOF();
    padding_ = 0;
  }
  return ok();
}

// Reads the next header block into block_; false at the end of the archive.
Result<bool> TarReader::readHeaderBlock() {
  // A zero block must be followed by another zero block or by the end of the source; a non-zero
  // block after it is invalid.
  for (int zeroBlocks = 0; zeroBlocks < 2; ++zeroBlocks) {
    auto n = readFull(source_, block_, kTarBlockSize);
    if (!n) return std::move(n).error();
    if (*n == 0) return false;
    if (*n < kTarBlockSize) return unexpectedEOF();
    if (!isZeroBlock(block_)) {
      if (zeroBlocks > 0) return invalidTarHeader();
      return true;
    }
  }
  return false;
}

// The whole data of a record that describes the next entry.
Result<std::string> TarReader::readMetadata() {
  // Reading through stored_ brings remaining_ to 0, so the next skipRest() skips only the padding.
  if (remaining_ > kMaxMetadataSize) return Error("archive/tar: header field too long");
  std::string text(static_cast<size_t>(remaining_), '\0');
  auto n = readFull(stored_, text.data(), text.size());
  if (!n) return std::move(n).error();
  return text;
}

Result<void> TarReader::startData(int64_t storedSize, char typeFlag) {
  if (storedSize < 0) return invalidTarHeader();
  // For example, a directory whose size field says 100 gets remaining_ 0 and padding 0, so the
  // next header follows at once.
  remaining_ = storesNoData(typeFlag) ? 0 : storedSize;
  padding_ = paddingFor(remaining_);
  return ok();
}

Result<bool> TarReader::advance() {
  Pending pending;
  for (;;) {
    // Runs on every turn, so the previous entry and the padding of each metadata record are
    // skipped before the next header.
    if (auto skipped = skipRest(); !skipped) return std::move(skipped).error();
    auto more = readHeaderBlock();
    if (!more || !*more) return more;
    auto header = parseTarBlock(block_);
    if (!header) return std::move(header).error();
    // Set for every header, metadata ones included, so readMetadata() knows how much to read.
    if (auto started = startData(header->size, header->typeFlag); !started) {
      return std::move(started).error();
    }
    const char type = header->typeFlag;
    if (type != 'x' && type != 'g' && type != 'L' && type != 'K') {
      return finishEntry(std::move(*header), pending);
    }
    auto text = readMetadata();
    if (!text) return std::move(text).error();
    if (type == 'L' || type == 'K') {
      (type == 'L' ? pending.longName : pending.longLink) = std::string(tarString(*text));
      continue;
    }
    auto records = parsePaxRecords(*text);
    if (!records) return std::move(records).error();
    if (type == 'g') {
      // A global header becomes an entry with no data, and its parsed records are not kept; any
      // records gathered before it are dropped with `pending`.
      entry_ = TarEntry{header->name, "", type, 0};
      return true;
    }
    // A second 'x' header before the entry replaces all the records of the first.
    pending.pax = std::move(*records);
  }
}

Result<bool> TarReader::finishEntry(TarBlockHeader header, const Pending& pending) {
  if (pending.pax) {
    const PaxRecords& pax = *pending.pax;
    // pax values override the header fields, and the GNU long names below override both.
    if (!pax.path.empty()) header.name = pax.path;
    if (!pax.linkPath.empty()) header.linkName = pax.linkPath;
    if (!pax.size.empty()) {
      auto size = parseDecimal(pax.size);
      if (!size) return invalidTarHeader();
      header.size = *size;
    }
  }
  if (!pending.longName.empty()) header.name = pending.longName;
  if (!pending.longLink.empty()) header.linkName = pending.longLink;
  // Old archives mark directories only by a trailing slash.
  if (header.typeFlag == '\0' && !header.name.empty() && header.name.back() == '/') {
    header.typeFlag = '5';
  }
  // Runs again because a pax size or the directory rule may have changed the size or the type.
  if (auto started = startData(header.size, header.typeFlag); !started) {
    return std::move(started).error();
  }
  // entry_ is set before setUpSparse(), which may change its name and size.
  entry_ = TarEntry{header.name, header.linkName, header.typeFlag, remaining_};
  if (auto sparse = setUpSparse(header, pending); !sparse) return std::move(sparse).error();
  return true;
}

Result<void> TarReader::setUpSparse(const TarBlockHeader& header, const Pending& pending) {
  SparseMap map;
  int64_t size = header.size;
  if (header.typeFlag == 'S') {
    if (header.format != TarFormat::kGnu) return invalidTarHeader();
    // block_ still holds the header here; the loop below overwrites it with extension blocks.
    auto realSize = parseTarNumeric({block_ + kOldGnuRealSize, 12});
    if (!realSize) return invalidTarHeader();
    size = *realSize;
    auto added = appendOldGnuSparseEntries(block_ + kOldGnuSparseArea, kOldGnuSparseEntries, map);
    bool extended = block_[kOldGnuIsExtended] != 0;
    // Stops at the first failed append or at a block whose extended flag is clear; for example, 30
    // entries take the header's 4 plus two extension blocks.
    while (added && extended) {
      auto n = readFull(source_, block_, kTarBlockSize);
      if (!n) return std::move(n).error();
      if (*n < kTarBlockSize) return unexpectedEOF();
      added = appendOldGnuSparseEntries(block_, kOldGnuExtensionEntries, map);
      extended = block_[kOldGnuExtensionIsExtended] != 0;
    }
    if (!added) return std::move(added).error();
  } else {
    if (!pending.pax) return ok();
    const PaxRecords& pax = *pending.pax;
    const std::string& major = pax.sparseMajor;
    const std::string& minor = pax.sparseMinor;
    bool v1 = major == "1" && minor == "0";
    // A map record with no version fields counts as 0.x.
    bool v0 = (major == "0" && (minor == "0" || minor == "1")) ||
              (major.empty() && minor.empty() && !pax.sparseMap.empty());
    if (!v0 && !v1) return ok();  // not sparse, or a sparse version we do not know
    if (!pax.sparseName.empty()) entry_.name = pax.sparseName;
    // GNU.sparse.size takes precedence over GNU.sparse.realsize.
    const std::string& sizeText = pax.sparseSize.empty() ? pax.sparseRealSize : pax.sparseSize;
    if (!sizeText.empty()) {
      auto parsed = parseDecimal(sizeText);
      if (!parsed) return invalidTarHeader();
      size = *parsed;
    }
    // Version 1.0 reads its map from the start of the stored data, so nothing may have been read
    // from stored_ before this; 0.x takes the map from the records.
    auto parsedMap = v1 ? readSparseMap1x0(stored_) : parsePaxSparseMap(pax);
    if (!parsedMap) return std::move(parsedMap).error();
    map = std::move(*parsedMap);
  }
  // The map is checked against the full length of the file, not the stored size.
  if (storesNoData(header.typeFlag) || !validSparseMap(map, size)) return invalidTarHeader();
  entry_.size = size;
  // The SparseReader reads through stored_, so remaining_ still limits what it can take from the
  // archive.
  sparse_.emplace(stored_, std::move(map), size);
  return ok();
}

}  // namespace zellport
