/*
 * Writes a file under "<dest>.tmp" and renames it over the destination only when commit succeeds,
 * so the destination holds either its old content or the complete new one. open creates the
 * temporary file, write appends to it, and commit closes it and renames it. abandon closes the
 * descriptor and removes the temporary file while ownsTemp_ is set; the destructor and move
 * assignment both call it. Moves hand over the descriptor and the ownership flag, leaving the
 * source with fd -1 and nothing to remove.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/os_error.h"
#include "provision/extract.h"

namespace zellport {

AtomicFileWriter::AtomicFileWriter(std::string dest, std::string temp, int fd)
    : dest_(std::move(dest)), tempPath_(std::move(temp)), fd_(fd), ownsTemp_(true) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : dest_(std::move(other.dest_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(std::exchange(other.fd_, -1)),
      ownsTemp_(std::exchange(other.ownsTemp_, false)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // The writer being overwritten gives up its own descriptor and temporary file first, or both
    // would be leaked.
    abandon();
    dest_ = std::move(other.dest_);
    tempPath_ = std::move(other.tempPath_);
    fd_ = std::exchange(other.fd_, -1);
    ownsTemp_ = std::exchange(other.ownsTemp_, false);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() {
  abandon();
}

Result<AtomicFileWriter> AtomicFileWriter::open(const std::string& dest, mode_t mode) {
  std::string temp = dest + ".tmp";
  int fd;
  do {
    // O_CREAT's mode applies only to a new file, so an existing temporary file is emptied by
    // O_TRUNC but keeps its own permission bits.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return osError("open", temp, errno);
  return AtomicFileWriter(dest, std::move(temp), fd);
}

Result<void> AtomicFileWriter::write(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is reported as EIO, so the loop cannot spin forever without progress.
    if (n <= 0) return osError("write", tempPath_, n < 0 ? errno : EIO);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return ok();
}

Result<void> AtomicFileWriter::commit() {
  int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) {
    int err = errno;
    // ownsTemp_ is still set at this point, so a failed close also removes the temporary file.
    abandon();
    return osError("close", tempPath_, err);
  }
  // From here on the temporary file stays, complete, whatever the rename does.
  ownsTemp_ = false;
  // rename(2) would put a file over an empty directory's name only to fail with "is a
  // directory"; a directory at the destination is refused the same way whatever it holds.
  struct stat destStat;
  if (::lstat(dest_.c_str(), &destStat) == 0 && S_ISDIR(destStat.st_mode)) {
    struct stat tempStat;
    // When the temporary path cannot be stat'd, that errno is reported; otherwise EEXIST stands
    // for the directory, which gives the "file exists" message.
    if (::lstat(tempPath_.c_str(), &tempStat) != 0) return renameError(tempPath_, dest_, errno);
    return renameError(tempPath_, dest_, EEXIST);
  }
  if (::rename(tempPath_.c_str(), dest_.c_str()) != 0) {
    return renameError(tempPath_, dest_, errno);
  }
  return ok();
}

void AtomicFileWriter::abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (ownsTemp_) ::unlink(tempPath_.c_str());
  ownsTemp_ = false;
}

}  // namespace zellport
