// Sparse tar entries: the maps of where data lies in the file, and a reader that fills the
// holes with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/result.h"
#include "provision/extract.h"
#include "provision/tar_pax.h"

namespace zellport {

// One region of a sparse file that holds data; everything outside the regions reads as zero.
struct SparseEntry {
  int64_t offset = 0;
  int64_t length = 0;
};
using SparseMap = std::vector<SparseEntry>;

// Maps are held in memory, so their length is capped; longer ones fail with
// "archive/tar: sparse map too large".
constexpr size_t kMaxSparseEntries = 1 << 16;

// Appends the entries of an old GNU sparse header area (`count` entries of two 12-byte numeric
// fields at `area`), stopping at the first entry whose offset begins with NUL.
Result<void> appendOldGnuSparseEntries(const char* area, size_t count, SparseMap& map);

// The map of sparse formats 0.0 and 0.1, from GNU.sparse.numblocks and GNU.sparse.map.
Result<SparseMap> parsePaxSparseMap(const PaxRecords& records);

// The map of sparse format 1.0, read in whole 512-byte blocks from the start of the entry's
// data: the number of entries, then an offset and a length for each, one decimal per line.
Result<SparseMap> readSparseMap1x0(ByteReader& data);

// Whether the regions are in order, do not overlap and lie within `size` bytes.
bool validSparseMap(const SparseMap& map, int64_t size);

// The logical content of a sparse entry, `size` bytes long, over `stored`, the stored data
// regions one after another. Fails with "archive/tar: sparse file references non-existent
// data" when `stored` ends early and "archive/tar: sparse file contains unreferenced data"
// when it holds more than the map refers to.
class SparseReader final : public ByteReader {
 public:
  SparseReader(ByteReader& stored, SparseMap map, int64_t size)
      : stored_(stored), map_(std::move(map)), size_(size) {}
  Result<size_t> read(char* buf, size_t size) override;

 private:
  ByteReader& stored_;
  SparseMap map_;
  int64_t size_;
  int64_t pos_ = 0;
  size_t index_ = 0;  // the first region that does not end at or before pos_
};

}  // namespace zellport
