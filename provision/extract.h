// Taking one program file out of a gzip-compressed tar archive, and writing a file in place
// through a temporary name and a rename.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/result.h"

namespace zellport {

// A readable byte stream.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `size` bytes into `buf`; 0 means the end of the stream.
  virtual Result<size_t> read(char* buf, size_t size) = 0;
};

// Writes one file to `dest` through `dest + ".tmp"`: open (O_WRONLY|O_CREAT|O_TRUNC, `mode` for
// a new file), write, then commit (close and rename). A writer destroyed or abandoned before
// commit closes and removes the temporary file, ignoring failures.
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
  // ("rename <tmp> <dest>: <reason>", the temporary file then left in place).
  Result<void> commit();
  // Closes and removes the temporary file, ignoring failures.
  void abandon();

  const std::string& tempPath() const { return tempPath_; }

 private:
  AtomicFileWriter(std::string dest, std::string temp, int fd);
  std::string dest_;
  std::string tempPath_;
  int fd_ = -1;
};

// Copies `source` to `dest` with an AtomicFileWriter. On a copy failure the temporary file is
// removed and the failure (of the read, or the write) returned unchanged.
Result<void> writeExtracted(const std::string& dest, ByteReader& source, mode_t mode);

// Finds the first entry of the gzip-compressed tar archive at `archivePath` whose name's last
// element equals `entryName` and writes its data to `destPath` with mode 0755 (through
// writeExtracted). Fails with "<entryName> not found in <archivePath>" when no entry matches,
// or with the reader's failure ("EOF", "unexpected EOF", "gzip: invalid header",
// "gzip: invalid checksum", "archive/tar: invalid tar header", "open <path>: <reason>", ...).
Result<void> extractTarGzBinary(const std::string& archivePath, const std::string& entryName,
                                const std::string& destPath);

}  // namespace zellport
