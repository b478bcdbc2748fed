// A streaming reader of tar archives: ustar, pax, GNU (long names, sparse files) and V7.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "provision/extract.h"
#include "provision/tar_header.h"
#include "provision/tar_sparse.h"

namespace zellport {

// One entry as the archive presents it. Records that only describe the next entry (pax
// extended headers, GNU long names and long link names) are applied to it, so `name` is the
// entry's full name. A pax global header is an entry of its own, under its own name.
struct TarEntry {
  std::string name;
  std::string linkName;
  char typeFlag = 0;
  int64_t size = 0;  // length of the data stream; a sparse file's full length
};

// Reads entries one after another from `source`, which must outlive the reader. Nothing is
// held in memory in proportion to the archive except bounded metadata (pax records and long
// names up to 1 MiB, sparse maps up to kMaxSparseEntries entries).
//
// Failure texts: "unexpected EOF" (the source ends inside a header or inside data that is
// read or skipped), "archive/tar: invalid tar header" (a wrong header checksum, a zero block
// followed by a non-zero block, a malformed or out-of-range field or record),
// "archive/tar: header field too long", the sparse failures of tar_sparse.h, and the source's
// own failures unchanged. A failure of next() is final.
class TarReader {
 public:
  explicit TarReader(ByteReader& source) : source_(source) {}
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  // Skips what is left of the current entry and reads the next header. Returns false at the
  // end of the archive: two zero blocks, or the end of the source where a header would begin.
  Result<bool> next();

  // The current entry, valid after next() returned true.
  const TarEntry& entry() const { return entry_; }

  // The current entry's data: a regular file's content, a sparse file's content with its
  // holes as zero bytes, nothing for links, directories, devices and FIFOs. Valid until the
  // next call of next().
  ByteReader& data();

 private:
  // The entry's data as stored in the archive; reads 0 once it is used up.
  class StoredData final : public ByteReader {
   public:
    explicit StoredData(TarReader& reader) : reader_(reader) {}
    Result<size_t> read(char* buf, size_t size) override;

   private:
    TarReader& reader_;
  };

  // Records that apply to the next entry.
  struct Pending {
    std::optional<PaxRecords> pax;
    std::string longName;
    std::string longLink;
  };

  Result<bool> advance();
  Result<bool> readHeaderBlock();
  Result<void> skipRest();
  Result<std::string> readMetadata();
  Result<void> startData(int64_t storedSize, char typeFlag);
  Result<bool> finishEntry(TarBlockHeader header, const Pending& pending);
  Result<void> setUpSparse(const TarBlockHeader& header, const Pending& pending);

  ByteReader& source_;
  char block_[kTarBlockSize] = {};
  TarEntry entry_;
  int64_t remaining_ = 0;  // stored data of the current entry not yet read
  int64_t padding_ = 0;    // bytes up to the next block boundary after that data
  StoredData stored_{*this};
  std::optional<SparseReader> sparse_;
  bool ended_ = false;
  std::optional<Error> error_;
};

}  // namespace zellport
