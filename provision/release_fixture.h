// Test fixtures for provisioning: small release archives, a release server on the loopback
// interface, and a capture of standard output. Used only by the tests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zellport::testing {

// A gzip-compressed ustar archive of regular files (name, content).
std::string makeTarGz(const std::vector<std::pair<std::string, std::string>>& files);

// A release server on 127.0.0.1 at a free port, answering from its own thread until it is
// stopped or destroyed. Handlers are registered before start().
class ReleaseServer {
 public:
  ReleaseServer() = default;
  ~ReleaseServer() { stop(); }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  httplib::Server& http() { return server_; }
  // Serves `body` at `path` (also counting the requests for it).
  void serveFile(const std::string& path, std::string body);
  void start();
  void stop();

  int port() const { return port_; }
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Requests answered by serveFile handlers.
  int fileRequests() const { return fileRequests_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> fileRequests_{0};
};

// Sends what is written to file descriptor 1 into a temporary file until finish().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Restores standard output and returns what was written meanwhile.
  std::string finish();

 private:
  int savedFd_ = -1;
  int captureFd_ = -1;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// Sets the umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();

 private:
  unsigned old_;
};

// Changes the current directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string old_;
};

// The permission bits of `path` (following links), or -1.
int fileMode(const std::string& path);

}  // namespace zellport::testing
