// The tokens that may reserve: a text file of "NAME TOKEN" lines, re-read when it changes.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zellport {

// One token: its name and the SHA-256 of its text (the text itself is not kept).
struct TokenEntry {
  std::string name;
  std::array<unsigned char, 32> digest;
};

// Reads the content of a tokens file: one "NAME TOKEN" pair per line, separated by blanks;
// empty lines and lines starting with "#" are skipped. Fails with "line N: expected a name and
// a token" (the line itself is never shown: it may hold a token).
Result<std::vector<TokenEntry>> parseTokens(std::string_view content);

class TokenFile {
 public:
  // Receives a line about a failed re-read; the previous tokens stay in force meanwhile.
  using Warn = std::function<void(const std::string&)>;

  // Reads `path` once; fails with "read PATH: REASON" or "tokens file PATH: line N: ...".
  static Result<std::unique_ptr<TokenFile>> open(std::string path, Warn warn = nullptr);

  // The name of `token`, or nullopt. Re-reads the file first when its identity, size or
  // modification time changed. Every known token is compared in constant time.
  std::optional<std::string> identify(std::string_view token);

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNanos = 0;
    bool operator==(const Stamp&) const = default;
  };

  TokenFile(std::string path, Warn warn) : path_(std::move(path)), warn_(std::move(warn)) {}
  Result<void> load();
  void reloadIfChanged();

  std::string path_;
  Warn warn_;
  std::mutex mu_;
  Stamp stamp_;
  std::optional<Stamp> failedStamp_;  // the version that failed last, reported once
  std::vector<TokenEntry> tokens_;
};

}  // namespace zellport
