#include "cmd/zellport/output.h"

#include <unistd.h>

#include <cerrno>

namespace zellport {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken stream does not change the run's outcome
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void writeStdout(std::string_view text) {
  writeAll(1, text);
}

void writeStderr(std::string_view text) {
  writeAll(2, text);
}

}  // namespace zellport
