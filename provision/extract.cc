/*
 * Opens an archive file, stacks a gzip decompressor and a tar reader on it, and streams the data
 * of the first entry whose last name element matches into a destination written through
 * AtomicFileWriter. FileReader is the bottom ByteReader, GzipReader reads from it, and TarReader
 * reads from the decompressor, so each layer must outlive the one above it. writeExtracted copies
 * any ByteReader in fixed-size chunks and removes the temporary file on failure. readFull and
 * lastNameElement are small helpers.
 */
#include "provision/extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/os_error.h"
#include "provision/gzip_reader.h"
#include "provision/tar_reader.h"

namespace zellport {
namespace {

// The copy buffer: memory use does not grow with the size of what is copied.
constexpr size_t kCopyBufferSize = size_t{32} * 1024;
// Passed to AtomicFileWriter as the creation mode, so the file ends up 0755 less the umask, for
// example 0700 under umask 077.
constexpr mode_t kProgramMode = 0755;

// A file opened read-only, closed on destruction (a failure of that close is ignored).
class FileReader final : public ByteReader {
 public:
  // Retries open while a signal interrupts it; O_CLOEXEC keeps the descriptor out of programs
  // started by exec.
  static Result<std::unique_ptr<FileReader>> open(const std::string& path) {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return osError("open", path, errno);
    return std::unique_ptr<FileReader>(new FileReader(path, fd));
  }
  ~FileReader() override { ::close(fd_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Only EINTR is retried; a result of 0 is passed up unchanged as the end of the stream.
  Result<size_t> read(char* buf, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return osError("read", path_, errno);
    }
  }

 private:
  FileReader(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

}  // namespace

// Calls read on the space still left, so short reads are joined; a 0 read stops early and returns
// the count so far, so asking for 512 when 300 remain gives 300.
Result<size_t> readFull(ByteReader& reader, char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    auto n = reader.read(buf + done, size - done);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

Result<void> writeExtracted(const std::string& dest, ByteReader& source, mode_t mode) {
  auto writer = AtomicFileWriter::open(dest, mode);
  if (!writer) return std::move(writer).error();
  // A 32 KiB heap buffer, freed by unique_ptr on every return path.
  auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  for (;;) {
    auto n = source.read(buffer.get(), kCopyBufferSize);
    if (!n) {
      // Abandoning removes the partial temporary file, so dest keeps whatever it held before.
      writer->abandon();
      return std::move(n).error();
    }
    if (*n == 0) break;
    if (auto written = writer->write(buffer.get(), *n); !written) {
      writer->abandon();
      return written;
    }
  }
  // Only a complete copy reaches commit, which can still fail on close or rename.
  return writer->commit();
}

std::string_view lastNameElement(std::string_view name) {
  if (name.empty()) return ".";
  // Example: "a/b/frpc//" gives end 7, the trimmed view "a/b/frpc", the last slash at 3 and so
  // "frpc". The result views the caller's storage or a literal, so it is valid only while that
  // string lives.
  size_t end = name.find_last_not_of('/');
  if (end == std::string_view::npos) return "/";
  name = name.substr(0, end + 1);
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

Result<void> extractTarGzBinary(const std::string& archivePath, const std::string& entryName,
                                const std::string& destPath) {
  // Declared in this order so that the decompressor is closed before the file.
  auto file = FileReader::open(archivePath);
  if (!file) return std::move(file).error();
  // `**file` unwraps the Result and then the unique_ptr; the decompressor reads from this
  // FileReader.
  auto gzip = GzipReader::open(**file);
  if (!gzip) return std::move(gzip).error();
  TarReader tar(**gzip);
  for (;;) {
    auto more = tar.next();
    if (!more) return std::move(more).error();
    // next() yielding false means the archive ended without any matching entry.
    if (!*more) return Error(entryName + " not found in " + archivePath);
    if (lastNameElement(tar.entry().name) == entryName) {
      // Returns at the first match, so later entries, even truncated or corrupt ones, are never
      // read.
      return writeExtracted(destPath, tar.data(), kProgramMode);
    }
  }
}

}  // namespace zellport
