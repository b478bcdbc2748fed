#include "provision/private_cache_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/os_error.h"
#include "common/path.h"
#include "provision/make_dirs.h"

namespace zellport {
namespace {

constexpr mode_t kPrivateDirMode = 0700;

// `path` made absolute against the current directory, in its shortest lexical form.
Result<std::string> absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return cleanPath(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return osError("getwd", ".", errno);
  return joinPath({cwd, path});
}

bool isInside(const std::string& dir, const std::string& parent) {
  if (parent == "/") return true;  // every absolute path lies below the root
  return dir == parent || (dir.size() > parent.size() &&
                           dir.compare(0, parent.size(), parent) == 0 && dir[parent.size()] == '/');
}

Error notPrivate(const std::string& cacheDir, const std::string& why) {
  return Error("cache directory " + cacheDir +
               " is not a private directory of the current user: " + why);
}

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string sharedTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

Result<void> ensurePrivateCacheDir(const std::string& cacheDir) {
  auto dir = absolutePath(cacheDir);
  if (!dir) return std::move(dir).error();
  auto tmp = absolutePath(sharedTempDir());
  if (!tmp) return std::move(tmp).error();
  if (!isInside(*dir, *tmp)) return ok();

  // An empty cache directory is the current directory.
  const std::string path = cacheDir.empty() ? "." : cacheDir;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    // Missing directories above the cache directory are inside the shared temporary directory
    // too, so they get the private mode as well.
    auto made = makeDirs(path, kPrivateDirMode);
    if (!made) return made;
  }
  if (::lstat(path.c_str(), &st) != 0) return osError("lstat", path, errno);
  if (S_ISLNK(st.st_mode)) return notPrivate(path, "it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return notPrivate(path, "it is not a directory");
  if (st.st_uid != ::getuid()) {
    return notPrivate(path, "it is owned by user id " + std::to_string(st.st_uid));
  }
  if ((st.st_mode & 022) != 0) {
    return notPrivate(path, "group or others may write to it (mode " + octalMode(st.st_mode) + ")");
  }
  return ok();
}

}  // namespace zellport
