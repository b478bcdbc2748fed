#include "provision/make_dirs.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.h"

namespace zellport {
namespace {

// Makes one directory whose parent exists. Another process creating it at the same moment
// is no failure.
Result<void> makeOneDir(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return osError("mkdir", dir, ENOTDIR);
  }
  if (::mkdir(dir.c_str(), mode) == 0) return ok();
  int err = errno;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
  return osError("mkdir", dir, err);
}

}  // namespace

Result<void> makeDirs(const std::string& path, mode_t mode) {
  // Walk the path from its first element down, so that each directory is made below an
  // existing parent and a failure names the first one that could not be made.
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > pos) {
      auto made = makeOneDir(path.substr(0, end), mode);
      if (!made) return made;
    }
    pos = end + 1;
  }
  return ok();
}

}  // namespace zellport
