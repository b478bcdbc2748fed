// An exclusive lock on a file, so that launchers sharing a cache provision it one at a time.
#pragma once

#include <string>

#include "common/result.h"

namespace zellport {

class CacheLock {
 public:
  // Opens (creating it with mode 0644 less the umask) the file at `path` and waits until this
  // process holds an exclusive flock on it. Fails with "open <path>: <reason>" or
  // "flock <path>: <reason>".
  static Result<CacheLock> acquire(const std::string& path);

  CacheLock(CacheLock&& other) noexcept;
  CacheLock& operator=(CacheLock&& other) noexcept;
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  // Releases the lock by closing the file; the file itself stays for the next launcher.
  ~CacheLock();

 private:
  explicit CacheLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zellport
