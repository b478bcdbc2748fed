#include "tunnel/frpc_config.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <utility>

#include "common/os_error.h"
#include "common/quote.h"
#include "tunnel/frpc_config_internal.h"
#include "tunnel/hostname.h"

namespace zellport {
namespace {

constexpr const char* kNamePrefix = "zellport-frpc-";
constexpr const char* kNameSuffix = ".toml";
// How many random names are tried before giving up on finding a free one.
constexpr int kMaxCreateAttempts = 10000;

// Closes the descriptor on every way out; a failed close cannot change the outcome.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct CreatedFile {
  std::string path;
  UniqueFd fd;
};

std::string tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? std::string(dir) : std::string("/tmp");
}

// Creates a new private file "<dir>/zellport-frpc-<n>.toml" that did not exist before.
Result<CreatedFile> createConfigFile(const std::function<uint32_t()>& random) {
  std::string stem = tempDirectory();
  if (!stem.ends_with('/')) stem += '/';
  stem += kNamePrefix;
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    std::string path = stem + std::to_string(random()) + kNameSuffix;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return CreatedFile{std::move(path), UniqueFd(fd)};
    if (errno != EEXIST) return osError("open", path, errno);
  }
  return Error("createtemp " + stem + "*" + kNameSuffix + ": file already exists");
}

std::string formatConfig(const Options& options, const std::string& hostname) {
  const std::string proxyName = hostname.substr(0, hostname.find('.'));
  std::string text;
  text += "serverAddr = " + quote(options.server) + "\n";
  text += "serverPort = " + std::to_string(options.serverPort) + "\n";
  text += "user = " + quote(sanitizeUser(options.owner)) + "\n";
  text += "metadatas.token = " + quote(options.token) + "\n";
  text += "\n";
  text += "[[proxies]]\n";
  text += "name = " + quote(proxyName) + "\n";
  text += "type = \"http\"\n";
  text += "localIP = " + quote(options.localHost) + "\n";
  text += "localPort = " + std::to_string(options.port) + "\n";
  text += "customDomains = [" + quote(hostname) + "]\n";
  return text;
}

// Writes all of `data`, continuing after partial writes and interruptions; returns 0 or errno.
int writeAll(const internal::ConfigFileIo& io, int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = io.write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress and no reason: never spin
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A random number from the kernel; should getrandom be unavailable, a seeded generator still
// varies the name, and exclusive creation keeps every attempt safe.
uint32_t systemRandom() {
  uint32_t value = 0;
  ssize_t n;
  do {
    n = ::getrandom(&value, sizeof value, 0);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof value)) return value;
  static std::mt19937 fallback(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
  return static_cast<uint32_t>(fallback());
}

}  // namespace

namespace internal {

ConfigFileIo systemConfigFileIo() {
  return ConfigFileIo{
      systemRandom,
      [](int fd, const char* data, size_t size) { return ::write(fd, data, size); },
  };
}

Result<std::string> writeConfigWith(const Options& options, const std::string& hostname,
                                    const ConfigFileIo& io) {
  Result<CreatedFile> file = createConfigFile(io.random);
  if (!file) return std::move(file).error();
  const std::string content = formatConfig(options, hostname);
  if (int err = writeAll(io, file->fd.get(), content); err != 0) {
    ::unlink(file->path.c_str());  // a failure to remove cannot change the outcome
    return osError("write", file->path, err);
  }
  return std::move(file->path);
}

}  // namespace internal

Result<std::string> writeConfig(Options options, const std::string& hostname) {
  return internal::writeConfigWith(options, hostname, internal::systemConfigFileIo());
}

}  // namespace zellport
