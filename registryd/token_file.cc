/*
 * Loads a tokens file into name and SHA-256 pairs and answers which name a presented token belongs
 * to. load reads the file through one descriptor, parses it with parseTokens, and records a stamp
 * of device, inode, size and modification time. identify holds the mutex while it calls
 * reloadIfChanged, which re-reads only when the current stamp differs from both the loaded one and
 * the last failed one. A failed re-read keeps the previous tokens and warns once per failing
 * version.
 */
#include "registryd/token_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace zellport {
namespace {

// Whether `c` separates the fields of a line.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Runs of blanks collapse, and leading or trailing blanks yield no field: "\tbob\tother \r" gives
// {bob, other}.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Only the digest is kept, so tokens of any length are compared as fixed 32-byte values.
std::array<unsigned char, 32> digestOf(std::string_view text) {
  std::array<unsigned char, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
  return d;
}

// Closes the descriptor on every return path of load, including the error returns after a
// successful open.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::vector<TokenEntry>> parseTokens(std::string_view content) {
  std::vector<TokenEntry> out;
  size_t lineNo = 0;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without a newline is still read, and a trailing newline ends the loop without an
    // extra empty line. lineNo also counts skipped lines, so errors name the line in the file.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    ++lineNo;
    auto f = fields(line);
    // Comments are detected on the first field, so indented comments are skipped too.
    if (f.empty() || f[0].starts_with("#")) continue;
    if (f.size() != 2) {
      return Error("line " + std::to_string(lineNo) + ": expected a name and a token");
    }
    out.push_back(TokenEntry{std::string(f[0]), digestOf(f[1])});
  }
  return out;
}

Result<std::unique_ptr<TokenFile>> TokenFile::open(std::string path, Warn warn) {
  std::unique_ptr<TokenFile> file(new TokenFile(std::move(path), std::move(warn)));
  if (auto r = file->load(); !r) return std::move(r).error();
  return file;
}

// Reads the file through one descriptor, so the stamp describes exactly what was read.
Result<void> TokenFile::load() {
  Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return osError("open", path_, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return osError("stat", path_, errno);
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // An interrupted read is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return osError("read", path_, errno);
    if (n == 0) break;
    content.append(buf, size_t(n));
  }
  Stamp stamp{st.st_dev, st.st_ino, st.st_size,
              int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  auto parsed = parseTokens(content);
  if (!parsed) {
    return wrapError("tokens file " + path_, std::move(parsed).error());
  }
  // Tokens, stamp and failure marker change only after a complete successful parse, so a broken
  // file never replaces the tokens in force.
  tokens_ = std::move(*parsed);
  stamp_ = stamp;
  failedStamp_.reset();
  return ok();
}

void TokenFile::reloadIfChanged() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // A stat failure is recorded as a default Stamp. The comparison happens before the assignment,
    // so the first disappearance warns, and a file that stays missing warns only once.
    Stamp gone{};
    if (failedStamp_ != gone && warn_) {
      warn_(osError("stat", path_, errno).message() + "; keeping the tokens read before");
    }
    failedStamp_ = gone;
    return;
  }
  Stamp now{st.st_dev, st.st_ino, st.st_size,
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  // A match with failedStamp_ means this exact broken version was already reported, so it is
  // neither re-read nor warned about again.
  if (now == stamp_ || now == failedStamp_) return;
  if (auto r = load(); !r) {
    failedStamp_ = now;
    if (warn_) warn_(r.error().message() + "; keeping the tokens read before");
  }
}

std::optional<std::string> TokenFile::identify(std::string_view token) {
  // The digest is computed before the lock is taken, which keeps hashing out of the critical
  // section.
  auto digest = digestOf(token);
  std::lock_guard<std::mutex> lock(mu_);
  reloadIfChanged();
  // Every entry is compared, whatever matched, so the time taken does not depend on which
  // token (if any) was presented.
  const TokenEntry* found = nullptr;
  for (const auto& e : tokens_) {
    bool same = CRYPTO_memcmp(digest.data(), e.digest.data(), digest.size()) == 0;
    if (same && found == nullptr) found = &e;
  }
  // An empty token never identifies anyone, whatever the file holds.
  if (found == nullptr || token.empty()) return std::nullopt;
  return found->name;
}

}  // namespace zellport
