// Test helper: the zellport-registry binary started on a free port of 127.0.0.1, stopped with
// SIGTERM when the object goes away. Only the tests include it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport {

constexpr const char* kRegistry = ZELLPORT_REGISTRY_BIN;

inline testing::ProcessSetup registrySpec(const testing::TempDir& dir,
                                         std::vector<std::string> extra) {
  testing::ProcessSetup setup;
  setup.argv = {kRegistry,  "--tokens",    dir.sub("tokens"), "--db", dir.sub("r.db"),
               "--domain", "example.com", "--max-duration",  "2h"};
  setup.argv.insert(setup.argv.end(), extra.begin(), extra.end());
  setup.timeout = std::chrono::seconds(30);
  return setup;
}

// A registry started on a free port, stopped with SIGTERM at the end of the test (or sooner
// through stop()).
class RegistryProcess {
 public:
  explicit RegistryProcess(const testing::TempDir& dir,
                           std::vector<std::string> extra = {"--listen", "127.0.0.1:0"})
      : child_(registrySpec(dir, std::move(extra))) {
    const std::string marker = "listening on ";
    if (!child_.waitForOutput("\n")) {
      ADD_FAILURE() << "registry did not start: " << child_.wait().err;
      return;
    }
    std::string out = child_.outSoFar();
    size_t at = out.find(marker);
    if (at == std::string::npos) {
      ADD_FAILURE() << "unexpected start line: " << out;
      return;
    }
    url_ = out.substr(at + marker.size());
    url_ = url_.substr(0, url_.find('\n'));
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
  }
  ~RegistryProcess() {
    if (!stopped_) stop();
  }
  // Ends the registry with `sig` (SIGKILL: a crash) and reaps it.
  testing::ProcessResult stop(int sig = SIGTERM) {
    stopped_ = true;
    child_.signal(sig);
    return child_.wait();
  }
  int port() const { return port_; }
  const std::string& url() const { return url_; }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

 private:
  testing::Child child_;
  int port_ = 0;
  std::string url_;
  bool stopped_ = false;
};

}  // namespace zellport
