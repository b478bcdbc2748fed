/*
 * Exercises ensureFRPCWith and ensureFRPC against a local HTTP server from the FrpcCache fixture,
 * which serves a release archive and counts requests. The tests check the cache layout and modes
 * under different umasks, and that a cached program is returned untouched. They check that a
 * cached archive is reused and that a damaged archive is removed and fetched again. They also
 * check how a missing digest, a directory or file in the way, or a cache others can write to
 * fails. A last test runs this binary twice as child processes to show that concurrent launchers
 * share one download.
 */
#include "provision/frpc_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/build_config.h"
#include "provision/cache_test_fixture.h"
#include "provision/digest.h"
#include "provision/platform.h"
#include "provision/release_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::archiveDigestHex;
using testing::ensure;
using testing::fileMode;
using testing::FrpcCache;
using testing::kFrpc;
using testing::listDir;
using testing::pathExists;
using testing::readFile;
using testing::TempDir;

TEST_F(FrpcCache, DownloadsVerifiesAndExtractsIntoAnEmptyCache) {
  testing::ScopedUmask umask(022);
  server_.start();
  auto run = ensure(cache(), config());
  ASSERT_TRUE(run.path) << run.error;
  EXPECT_EQ(*run.path, programPath());
  // notice() is the expected download line, printed only when the archive is actually fetched.
  EXPECT_EQ(run.out, notice());
  EXPECT_EQ(readFile(programPath()), kFrpc);
  EXPECT_EQ(fileMode(programPath()), 0755);
  EXPECT_EQ(readFile(archivePath()), archive_);
  // Under umask 022 the archive gets 0644 less 022, still 0644, and the program gets 0755 from the
  // chmod.
  EXPECT_EQ(fileMode(archivePath()), 0644);
  EXPECT_EQ(fileMode(cache()), 0700);  // made inside the shared temporary directory
  EXPECT_EQ(fileMode(cache() + "/frp/v0.54.0"), 0755);
  EXPECT_EQ(listDir(cache() + "/frp"), (std::vector<std::string>{".lock", "downloads", "v0.54.0"}));
  EXPECT_EQ(fileMode(cache() + "/frp/.lock"), 0644);
  EXPECT_EQ(listDir(cache() + "/frp/downloads"), std::vector<std::string>{archiveName_});
  EXPECT_EQ(listDir(cache() + "/frp/v0.54.0/" + platform_), std::vector<std::string>{"frpc"});
  // One request: the archive was fetched exactly once.
  EXPECT_EQ(server_.fileRequests(), 1);
}

TEST_F(FrpcCache, ProgramIsExactly0755UnderAStrictUmask) {
  testing::ScopedUmask umask(077);
  server_.start();
  auto run = ensure(cache(), config());
  ASSERT_TRUE(run.path) << run.error;
  // The chmod restores 0755 even though the extracted file was created as 0700.
  EXPECT_EQ(fileMode(programPath()), 0755);
  // 0644 less 077 is 0600, and the downloads directory gets 0755 less 077, which is 0700; only the
  // program is widened.
  EXPECT_EQ(fileMode(archivePath()), 0600);
  EXPECT_EQ(fileMode(cache() + "/frp/downloads"), 0700);
}

TEST_F(FrpcCache, ReturnsACachedProgramWithoutTouchingAnything) {
  // No server: the network must not be needed, and no archive is in the cache.
  ASSERT_EQ(::mkdir(cache().c_str(), 0700), 0);
  // The program is planted at mode 0700, with no lock file or downloads directory.
  ASSERT_EQ(std::system(("mkdir -p " + cache() + "/frp/v0.54.0/" + platform_).c_str()), 0);
  testing::writeFile(programPath(), "old program", 0700);
  auto run = ensure(cache(), config());
  ASSERT_TRUE(run.path) << run.error;
  EXPECT_EQ(*run.path, programPath());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(programPath()), "old program");
  EXPECT_EQ(fileMode(programPath()), 0700);
  // Only v0.54.0 exists, because the fast path created neither the lock file nor the downloads
  // directory.
  EXPECT_EQ(listDir(cache() + "/frp"), std::vector<std::string>{"v0.54.0"});
}

TEST_F(FrpcCache, ExtractsAgainFromTheCachedArchiveWithoutDownloading) {
  server_.start();
  ASSERT_TRUE(ensure(cache(), config()).path);
  // With the server stopped, any download attempt would fail, so success proves the cached archive
  // was reused.
  server_.stop();
  ASSERT_EQ(::unlink(programPath().c_str()), 0);
  // A strict umask during re-extraction shows that the chmod also runs on this path.
  testing::ScopedUmask umask(077);
  auto run = ensure(cache(), config());
  ASSERT_TRUE(run.path) << run.error;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(programPath()), kFrpc);
  EXPECT_EQ(fileMode(programPath()), 0755);
}

TEST_F(FrpcCache, RemovesADamagedArchiveAndDownloadsItAgainNextTime) {
  server_.start();
  for (const std::string& damaged : {archive_.substr(0, archive_.size() / 2),
                                     testing::makeTarGz({{"frpc", "#!/bin/sh\necho evil\n"}})}) {
    ASSERT_EQ(std::system(("rm -rf " + cache()).c_str()), 0);
    ASSERT_EQ(std::system(("mkdir -p -m 700 " + cache() + "/frp/downloads").c_str()), 0);
    testing::writeFile(archivePath(), damaged);

    auto run = ensure(cache(), config());
    ASSERT_FALSE(run.path);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 tests that the error starts with this prefix; the digest that follows
    // it varies.
    EXPECT_EQ(run.error.rfind("archive " + archivePath() +
                                  " does not match its expected SHA-256 "
                                  "digest (got ",
                              0),
              0u)
        << run.error;
    // The failed verification leaves no archive behind, so the next call downloads again and
    // succeeds.
    EXPECT_FALSE(pathExists(archivePath()));
    EXPECT_FALSE(pathExists(programPath()));
    EXPECT_FALSE(pathExists(programPath() + ".tmp"));

    run = ensure(cache(), config());
    ASSERT_TRUE(run.path) << run.error;
    EXPECT_EQ(run.out, notice());
    EXPECT_EQ(readFile(programPath()), kFrpc);
  }
}

TEST_F(FrpcCache, ReportsAMissingDigestBeforeCreatingAnything) {
  ProvisionConfig c = config();
  // The fixture's last digest entry is the one for this platform's archive, as the expected error
  // below shows.
  c.archiveDigests.pop_back();
  ASSERT_EQ(::mkdir(cache().c_str(), 0700), 0);
  auto run = ensure(cache(), c);
  ASSERT_FALSE(run.path);
  EXPECT_EQ(run.error, "no SHA-256 digest is known for " + archiveName_ +
                           "; pass --frpc PATH, or build with -DZELLPORT_FRP_CHECKSUMS_FILE=PATH "
                           "(see README)");
  EXPECT_EQ(run.out, "");
  // The digest is looked up before makeDirs and the lock, so the cache directory stays empty.
  EXPECT_TRUE(listDir(cache()).empty());
}

TEST_F(FrpcCache, ADirectoryAtTheProgramPathFailsTheRenameEveryTime) {
  server_.start();
  // A directory at the program path makes isUsableFile false, so every call provisions again and
  // every rename fails.
  ASSERT_EQ(std::system(("mkdir -p -m 700 " + programPath()).c_str()), 0);
  for (int i = 0; i < 2; ++i) {
    auto run = ensure(cache(), config());
    ASSERT_FALSE(run.path);
    EXPECT_EQ(run.error, "rename " + programPath() + ".tmp " + programPath() + ": file exists");
    EXPECT_EQ(readFile(programPath() + ".tmp"), kFrpc);
    // Only the first call downloads; the second reuses the cached archive, extracts again and
    // prints nothing.
    EXPECT_EQ(run.out, i == 0 ? notice() : "");
  }
  EXPECT_EQ(server_.fileRequests(), 1);
}

TEST_F(FrpcCache, AVerifiedArchiveWithoutFrpcStaysAndFailsTheSameWay) {
  const std::string noFrpc = testing::makeTarGz({{"frp/frps", "server"}});
  server_.serveFile("/nofrpc/v0.54.0/" + archiveName_, noFrpc);
  server_.start();
  // Served under its own base path with a matching digest, so the archive verifies and only
  // extraction fails.
  ProvisionConfig c = config("/nofrpc");
  c.archiveDigests.back().second = archiveDigestHex(noFrpc);
  for (int i = 0; i < 2; ++i) {
    auto run = ensure(cache(), c);
    ASSERT_FALSE(run.path);
    EXPECT_EQ(run.error, "frpc not found in " + archivePath());
    // The verified archive is kept, so the second call uses it without a request.
    EXPECT_EQ(readFile(archivePath()), noFrpc);
  }
  EXPECT_EQ(server_.fileRequests(), 1);
}

TEST_F(FrpcCache, AFileWhereADirectoryBelongsFailsTheCreation) {
  ASSERT_EQ(::mkdir(cache().c_str(), 0700), 0);
  testing::writeFile(cache() + "/frp", "not a directory");
  auto run = ensure(cache(), config());
  ASSERT_FALSE(run.path);
  // makeDirs reports the path component that exists as a file.
  EXPECT_EQ(run.error, "mkdir " + cache() + "/frp: not a directory");
}

TEST_F(FrpcCache, RefusesACacheDirectoryOthersCanWriteTo) {
  ASSERT_EQ(::mkdir(cache().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(cache().c_str(), 0777), 0);
  testing::ScopedEnv tmpdir("TMPDIR", tmp_.path().c_str());
  auto run = ensure(cache(), config());
  ASSERT_FALSE(run.path);
  EXPECT_EQ(run.error, "cache directory " + cache() +
                           " is not a private directory of the current user: group or others may "
                           "write to it (mode 0777)");
  // The refusal happens in findCachedFRPCWith, before anything is created in the cache.
  EXPECT_TRUE(listDir(cache()).empty());
}

TEST_F(FrpcCache, AnEmptyCacheDirectoryMeansTheCurrentDirectory) {
  server_.start();
  testing::ScopedChdir cd(tmp_.path());
  // An empty cache directory yields relative paths, resolved against the working directory set
  // above.
  auto run = ensure("", config());
  ASSERT_TRUE(run.path) << run.error;
  EXPECT_EQ(*run.path, "frp/v0.54.0/" + platform_ + "/frpc");
  EXPECT_EQ(readFile(tmp_.sub("frp/v0.54.0/" + platform_ + "/frpc")), kFrpc);
  EXPECT_TRUE(pathExists(tmp_.sub("frp/downloads/" + archiveName_)));
}

TEST(EnsureFRPC, UsesTheBuildConfiguration) {
  // Only a build with no archive digests reaches this failure, so other builds skip the test.
  if (!build::archiveDigests().empty()) GTEST_SKIP() << "this build knows archive digests";
  auto platform = frpPlatform();
  ASSERT_TRUE(platform);
  TempDir tmp;
  auto result = ensureFRPC(tmp.sub("cache"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "no SHA-256 digest is known for frp_0.54.0_" + *platform +
                ".tar.gz; pass --frpc PATH, or build with -DZELLPORT_FRP_CHECKSUMS_FILE=PATH (see "
                "README)");
  // The failure comes before any directory below the cache is made.
  EXPECT_TRUE(listDir(tmp.sub("cache")).empty());
}

// Runs ensureFRPCWith in a process of its own for the concurrency test below, when that test
// starts this binary with the settings in the environment.
TEST(FrpcCacheChild, EnsureFromTheEnvironment) {
  const char* cacheDir = std::getenv("ZP_CHILD_CACHE_DIR");
  // Outside the concurrency test the variables are unset and this test does nothing.
  if (cacheDir == nullptr) GTEST_SKIP() << "run by ConcurrentLaunchersShareOneDownload";
  ProvisionConfig c;
  c.releaseBaseURL = std::getenv("ZP_CHILD_BASE_URL");
  c.platform = std::getenv("ZP_CHILD_PLATFORM");
  // A single digest entry, for this platform's archive name, is all ensureFRPCWith needs.
  c.archiveDigests = {{frpArchiveName(c.platform), std::getenv("ZP_CHILD_DIGEST")}};
  auto result = ensureFRPCWith(cacheDir, c);
  ASSERT_TRUE(result) << result.error().message();
}

TEST_F(FrpcCache, ConcurrentLaunchersShareOneDownload) {
  // A slow answer, so that the second launcher starts while the first is still downloading.
  server_.http().Get("/slow/v0.54.0/" + archiveName_,
                     [this](const httplib::Request&, httplib::Response& res) {
                       // The 500 ms delay keeps the first child inside its download while the
                       // second starts.
                       std::this_thread::sleep_for(std::chrono::milliseconds(500));
                       res.set_content(archive_, "application/gzip");
                     });
  server_.start();
  char self[PATH_MAX];
  // readlink writes no terminator, so one byte is kept free and the terminator is added by hand.
  // The path lets this test binary run itself, filtered to the child test.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  testing::ProcessSetup setup;
  setup.argv = {self, "--gtest_filter=FrpcCacheChild.*"};
  setup.env = {testing::envVar("ZP_CHILD_CACHE_DIR", cache()),
              testing::envVar("ZP_CHILD_BASE_URL", server_.baseURL() + "/slow"),
              testing::envVar("ZP_CHILD_PLATFORM", platform_),
              testing::envVar("ZP_CHILD_DIGEST", archiveDigestHex(archive_)),
              testing::envVar("TMPDIR", tmp_.path())};
  testing::Child first(setup);
  // Starting the second child only after the first prints its download line makes it meet the held
  // lock.
  ASSERT_TRUE(first.waitForOutput("Downloading ")) << first.outSoFar();
  testing::Child second(setup);
  auto firstResult = first.wait();
  auto secondResult = second.wait();
  EXPECT_EQ(firstResult.exitCode, 0) << firstResult.out << firstResult.err;
  EXPECT_EQ(secondResult.exitCode, 0) << secondResult.out << secondResult.err;
  // The second child waited on the lock, then found the finished program on the recheck, so it
  // printed no download line.
  EXPECT_EQ(secondResult.out.find("Downloading "), std::string::npos) << secondResult.out;
  EXPECT_EQ(readFile(programPath()), kFrpc);
  EXPECT_EQ(fileMode(programPath()), 0755);
  EXPECT_FALSE(pathExists(programPath() + ".tmp"));
  // No temporary file remains from either the archive or the program.
  EXPECT_FALSE(pathExists(archivePath() + ".tmp"));
}

}  // namespace
}  // namespace zellport
