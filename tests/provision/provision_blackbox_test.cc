// The launcher provisions frpc by itself: the first run downloads the release archive through
// the HTTP proxy, verifies and extracts it and runs the program; the next run needs no network.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::envVar;
using testing::ProcessSetup;
using testing::readFile;
using testing::runProcess;
using testing::TempDir;

const std::string kPlatform = ZP_FRP_PLATFORM;
const std::string kArchiveName = "frp_0.54.0_" + kPlatform + ".tar.gz";
const std::string kArchiveURL = "http://releases.zellport.test/v0.54.0/" + kArchiveName;

// An HTTP proxy on 127.0.0.1 that answers the request for the release archive with `archive`
// (404 when that is empty) and every other request with 404, and remembers the URLs asked for.
class FakeProxy {
 public:
  explicit FakeProxy(std::string archive) : archive_(std::move(archive)) {
    // A proxy receives the request target in absolute form, so match every path.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(req.path);
      }
      if (req.path == kArchiveURL && !archive_.empty()) {
        res.set_content(archive_, "application/gzip");
      } else {
        res.status = 404;
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeProxy() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

 private:
  std::string archive_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

TEST(ProvisionBlackBox, DownloadsOnceAndThenRunsFromTheCacheOffline) {
  const std::string fixture = readFile(ZP_FIXTURE_PATH);
  FakeProxy proxy(fixture);
  TempDir tmp;
  const std::string cache = tmp.sub("cache");
  const std::string program = cache + "/frp/v0.54.0/" + kPlatform + "/frpc";

  ProcessSetup setup;
  setup.argv = {ZP_VARIANT_PATH, "-s",     "app1",         "-p",          "8080",
               "--token",       "secret", "--no-reserve", "--cache-dir", cache};
  setup.env = {envVar("HTTP_PROXY", proxy.url()), envVar("TMPDIR", tmp.path()),
              envVar("HOME", tmp.path()), envVar("PATH", "/usr/bin:/bin")};

  auto first = runProcess(setup);
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(first.out.rfind("Downloading " + kArchiveURL + "\n", 0), 0u) << first.out;
  EXPECT_NE(first.out.find("fixture frpc ran with a readable configuration"), std::string::npos)
      << first.out << first.err;
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{kArchiveURL});
  EXPECT_EQ(readFile(cache + "/frp/downloads/" + kArchiveName), fixture);
  struct stat st;
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // The proxy is gone: the second run must not reach for the network at all.
  proxy.stop();
  auto second = runProcess(setup);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("Downloading"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("fixture frpc ran with a readable configuration"), std::string::npos)
      << second.out << second.err;
}

TEST(ProvisionBlackBox, AFailedProvisioningEndsTheRunBeforeFrpcStarts) {
  const std::string other = "not the release archive";
  struct Case {
    std::string served;  // empty: 404
    std::string errorStart;
  } cases[] = {
      {"", "zellport: download failed: 404 Not Found\n"},
      {other, "zellport: archive "},
  };
  for (const auto& c : cases) {
    FakeProxy proxy(c.served);
    TempDir tmp;
    const std::string downloads = tmp.sub("cache/frp/downloads");
    ProcessSetup setup;
    setup.argv = {ZP_VARIANT_PATH, "-s",     "app1",         "-p",          "8080",
                 "--token",       "secret", "--no-reserve", "--cache-dir", tmp.sub("cache")};
    setup.env = {envVar("HTTP_PROXY", proxy.url()), envVar("TMPDIR", tmp.path()),
                envVar("HOME", tmp.path()), envVar("PATH", "/usr/bin:/bin")};
    auto result = runProcess(setup);
    EXPECT_EQ(result.exitCode, 1) << c.errorStart;
    EXPECT_EQ(result.out, "Downloading " + kArchiveURL + "\n");
    EXPECT_EQ(result.err.rfind(c.errorStart, 0), 0u) << result.err;
    // Neither a temporary file nor the rejected archive stays behind.
    EXPECT_TRUE(testing::listDir(downloads).empty()) << c.errorStart;
  }
}

}  // namespace
}  // namespace zellport
