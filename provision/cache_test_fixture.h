// The shared fixture of the provisioning tests: a cache in a private temporary directory and a
// release server that publishes a small archive of a fake frp release under /releases. Used
// only by the tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "provision/digest.h"
#include "provision/frpc_cache.h"
#include "provision/platform.h"
#include "provision/release_fixture.h"
#include "tests/support/temp_dir.h"

namespace zellport::testing {

inline const std::string kFrpc = "#!/bin/sh\necho fixture frpc\n";

inline std::string archiveDigestHex(const std::string& archive) {
  TempDir tmp;
  writeFile(tmp.sub("a"), archive);
  auto digest = sha256File(tmp.sub("a"));
  EXPECT_TRUE(digest);
  return digest ? sha256Hex(*digest) : "";
}

struct Outcome {
  std::optional<std::string> path;  // set on success
  std::string error;
  std::string out;  // what was written to standard output
};

inline Outcome ensure(const std::string& cacheDir, const ProvisionConfig& config) {
  StdoutCapture capture;
  auto result = ensureFRPCWith(cacheDir, config);
  Outcome outcome;
  outcome.out = capture.finish();
  if (result) {
    outcome.path = *result;
  } else {
    outcome.error = result.error().message();
  }
  return outcome;
}

// A cache directory below a temporary directory, and a release server that serves the archive.
class FrpcCache : public ::testing::Test {
 protected:
  void SetUp() override {
    auto platform = frpPlatform();
    ASSERT_TRUE(platform);
    platform_ = *platform;
    archiveName_ = frpArchiveName(platform_);
    archive_ = makeTarGz({{"frp/LICENSE", "license text\n"},
                          {"frp/frpc", kFrpc},
                          {"frp/frps", "#!/bin/sh\necho frps\n"}});
    server_.serveFile("/releases/v0.54.0/" + archiveName_, archive_);
  }

  ProvisionConfig config(const std::string& base = "/releases") {
    ProvisionConfig c;
    c.releaseBaseURL = server_.baseURL() + base;
    c.archiveDigests = {{"frp_0.54.0_other.tar.gz", std::string(64, '0')},
                        {archiveName_, archiveDigestHex(archive_)}};
    c.platform = platform_;
    return c;
  }

  std::string cache() const { return tmp_.sub("cache"); }
  std::string programPath() const { return cache() + "/frp/v0.54.0/" + platform_ + "/frpc"; }
  std::string archivePath() const { return cache() + "/frp/downloads/" + archiveName_; }
  std::string notice(const std::string& base = "/releases") const {
    return "Downloading " + server_.baseURL() + base + "/v0.54.0/" + archiveName_ + "\n";
  }

  TempDir tmp_;
  ReleaseServer server_;
  std::string platform_, archiveName_, archive_;
};

}  // namespace zellport::testing
