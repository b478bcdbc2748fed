// The system calls behind writeConfig, replaceable so that tests can force name clashes and
// failed writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/options.h"
#include "common/result.h"

namespace zellport::internal {

struct ConfigFileIo {
  // A fresh random number for each attempt at a file name.
  std::function<uint32_t()> random;
  // Behaves like write(2): bytes written, or -1 with errno set.
  std::function<ssize_t(int fd, const char* data, size_t size)> write;
};

// getrandom(2) and write(2).
ConfigFileIo systemConfigFileIo();

// writeConfig with its system calls taken from `io`.
Result<std::string> writeConfigWith(const Options& options, const std::string& hostname,
                                    const ConfigFileIo& io);

}  // namespace zellport::internal
