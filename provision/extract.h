// Taking one program file out of a gzip-compressed tar archive, and writing a file in place
// through a temporary name and a rename.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// A readable byte stream.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `size` bytes into `buf`; 0 means the end of the stream.
  virtual Result<size_t> read(char* buf, size_t size) = 0;
};

// Reads until `size` bytes have arrived or `reader` reports its end; returns how many arrived.
// A failure of `reader` is returned unchanged.
Result<size_t> readFull(ByteReader& reader, char* buf, size_t size);

// Writes one file to `dest` through `dest + ".tmp"`: open (O_WRONLY|O_CREAT|O_TRUNC, `mode` for
// a new file, less the umask; an existing temporary file is truncated and keeps its permission
// bits), write, then commit (close and rename). A writer destroyed or abandoned before commit
// closes and removes the temporary file, ignoring failures. `dest` only ever receives a
// complete, closed file.
class AtomicFileWriter {
 public:
  // Fails with "open <dest>.tmp: <reason>".
  static Result<AtomicFileWriter> open(const std::string& dest, mode_t mode);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Writes all of `data`; fails with "write <dest>.tmp: <reason>".
  Result<void> write(const char* data, size_t size);
  // Closes ("close <tmp>: <reason>", the temporary file then removed) and renames
  // ("rename <tmp> <dest>: <reason>", the temporary file then left in place; a directory at
  // `dest`, even an empty one, fails with "file exists"). Call at most once.
  Result<void> commit();
  // Closes and removes the temporary file, ignoring failures.
  void abandon();

  const std::string& tempPath() const { return tempPath_; }

 private:
  AtomicFileWriter(std::string dest, std::string temp, int fd);
  std::string dest_;
  std::string tempPath_;
  int fd_ = -1;
  bool ownsTemp_ = false;  // whether destruction removes the temporary file
};

// Copies `source` to `dest` with an AtomicFileWriter. On a copy failure the temporary file is
// removed and the failure (of the read, or the write) returned unchanged.
Result<void> writeExtracted(const std::string& dest, ByteReader& source, mode_t mode);

// The last element of an entry name: "" gives "."; trailing "/" are dropped; a name of only
// "/" gives "/"; otherwise what follows the last "/". So pkg/frpc, ./frpc and a/b/frpc/ all end
// in "frpc".
std::string_view lastNameElement(std::string_view name);

// Finds the first entry of the gzip-compressed tar archive at `archivePath` whose name's last
// element equals `entryName` (byte for byte; the entry's type is not looked at, so a directory
// or link gives an empty file) and writes its data to `destPath` with mode 0755 (through
// writeExtracted). Fails with "<entryName> not found in <archivePath>" when no entry matches,
// or with the reader's failure ("EOF", "unexpected EOF", "gzip: invalid header",
// "gzip: invalid checksum", "archive/tar: invalid tar header", "open <path>: <reason>", ...).
// Names in the archive serve only for matching: nothing is created at a path taken from it.
Result<void> extractTarGzBinary(const std::string& archivePath, const std::string& entryName,
                                const std::string& destPath);

}  // namespace zellport
