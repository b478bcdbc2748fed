/* A full disk for chosen files, injected with LD_PRELOAD into a program under test.
 *
 *   FAULT_ENOSPC_SUFFIX=<text>  writes to a descriptor whose path (as /proc/self/fd/N names it)
 *                               ends with <text> fail with ENOSPC
 *   FAULT_ENOSPC_AFTER=<n>      let the first <n> bytes written to such files through, so that a
 *                               file has content when the disk "fills up" (default 0)
 *
 * Every call that writes file data through a descriptor is wrapped: write, writev, pwrite,
 * pwritev and their 64-bit names, copy_file_range, sendfile and splice. Standard streams of
 * libstdc++ write through write/writev and are caught too; C stdio is not (glibc writes its
 * buffers through an internal entry point). Everything here is async-signal-safe, since write
 * is. */
/* The 32-bit and 64-bit offset names are both defined here, so none may alias the other. */
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static char g_suffix[256];
static size_t g_suffix_len;
static unsigned long long g_allowance; /* bytes still allowed through */

__attribute__((constructor)) static void fault_init(void) {
  const char* suffix = getenv("FAULT_ENOSPC_SUFFIX");
  if (suffix != NULL && strlen(suffix) < sizeof g_suffix) {
    strcpy(g_suffix, suffix);
    g_suffix_len = strlen(suffix);
  }
  const char* after = getenv("FAULT_ENOSPC_AFTER");
  if (after != NULL) g_allowance = strtoull(after, NULL, 10);
}

/* Whether `fd` names a file whose path ends with the suffix. */
static int targeted(int fd) {
  if (g_suffix_len == 0 || fd < 0) return 0;
  char link[32] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  unsigned value = (unsigned)fd;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  size_t at = strlen(link);
  while (n > 0) link[at++] = digits[--n];
  link[at] = '\0';

  char path[4096];
  ssize_t len = readlink(link, path, sizeof path);
  if (len < 0 || (size_t)len < g_suffix_len || (size_t)len >= sizeof path) return 0;
  return memcmp(path + len - g_suffix_len, g_suffix, g_suffix_len) == 0;
}

/* How many of `size` bytes a targeted write may still pass on; 0 means fail with ENOSPC. */
static size_t allowed(size_t size) {
  unsigned long long left = __atomic_load_n(&g_allowance, __ATOMIC_SEQ_CST);
  size_t take = size < left ? size : (size_t)left;
  __atomic_sub_fetch(&g_allowance, take, __ATOMIC_SEQ_CST);
  return take;
}

static void* next(const char* name) {
  return dlsym(RTLD_NEXT, name);
}

#define REAL(name, type) ((type)next(#name))

ssize_t write(int fd, const void* buf, size_t count) {
  typedef ssize_t (*fn)(int, const void*, size_t);
  if (count > 0 && targeted(fd)) {
    count = allowed(count);
    if (count == 0) {
      errno = ENOSPC;
      return -1;
    }
  }
  return REAL(write, fn)(fd, buf, count);
}

/* A vectored write goes out as plain writes of the allowed part, one buffer at a time. */
static ssize_t limited_writev(int fd, const struct iovec* iov, int iovcnt) {
  size_t total = 0;
  for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
  if (total == 0) return 0;
  size_t take = allowed(total);
  if (take == 0) {
    errno = ENOSPC;
    return -1;
  }
  typedef ssize_t (*fn)(int, const void*, size_t);
  fn real = REAL(write, fn);
  size_t done = 0;
  for (int i = 0; i < iovcnt && done < take; ++i) {
    size_t part = iov[i].iov_len < take - done ? iov[i].iov_len : take - done;
    ssize_t n = real(fd, iov[i].iov_base, part);
    if (n < 0) return done > 0 ? (ssize_t)done : -1;
    done += (size_t)n;
    if ((size_t)n < part) break;
  }
  return (ssize_t)done;
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  typedef ssize_t (*fn)(int, const struct iovec*, int);
  if (targeted(fd)) return limited_writev(fd, iov, iovcnt);
  return REAL(writev, fn)(fd, iov, iovcnt);
}

/* Positioned and kernel-side copies are refused outright once the file is targeted: a caller
 * that uses them gets the failure at its first write. */
#define REFUSE_IF_TARGETED(fd) \
  do {                         \
    if (targeted(fd)) {        \
      errno = ENOSPC;          \
      return -1;               \
    }                          \
  } while (0)

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  typedef ssize_t (*fn)(int, const void*, size_t, off_t);
  if (count > 0) REFUSE_IF_TARGETED(fd);
  return REAL(pwrite, fn)(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  typedef ssize_t (*fn)(int, const void*, size_t, off64_t);
  if (count > 0) REFUSE_IF_TARGETED(fd);
  return REAL(pwrite64, fn)(fd, buf, count, offset);
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
  typedef ssize_t (*fn)(int, const struct iovec*, int, off_t);
  REFUSE_IF_TARGETED(fd);
  return REAL(pwritev, fn)(fd, iov, iovcnt, offset);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int iovcnt, off64_t offset) {
  typedef ssize_t (*fn)(int, const struct iovec*, int, off64_t);
  REFUSE_IF_TARGETED(fd);
  return REAL(pwritev64, fn)(fd, iov, iovcnt, offset);
}

ssize_t copy_file_range(int in_fd, off64_t* in_off, int out_fd, off64_t* out_off, size_t len,
                        unsigned int flags) {
  typedef ssize_t (*fn)(int, off64_t*, int, off64_t*, size_t, unsigned int);
  REFUSE_IF_TARGETED(out_fd);
  return REAL(copy_file_range, fn)(in_fd, in_off, out_fd, out_off, len, flags);
}

ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
  typedef ssize_t (*fn)(int, int, off_t*, size_t);
  REFUSE_IF_TARGETED(out_fd);
  return REAL(sendfile, fn)(out_fd, in_fd, offset, count);
}

ssize_t sendfile64(int out_fd, int in_fd, off64_t* offset, size_t count) {
  typedef ssize_t (*fn)(int, int, off64_t*, size_t);
  REFUSE_IF_TARGETED(out_fd);
  return REAL(sendfile64, fn)(out_fd, in_fd, offset, count);
}

ssize_t splice(int in_fd, off64_t* in_off, int out_fd, off64_t* out_off, size_t len,
               unsigned int flags) {
  typedef ssize_t (*fn)(int, off64_t*, int, off64_t*, size_t, unsigned int);
  REFUSE_IF_TARGETED(out_fd);
  return REAL(splice, fn)(in_fd, in_off, out_fd, out_off, len, flags);
}
