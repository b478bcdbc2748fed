/*
 * Runs the download step through ensure against the fixture's local release server. It covers a
 * non-200 answer, chains of redirects across hosts, a body cut short, a directory at the archive
 * path and a temporary path that cannot be opened. Each test checks the returned error and what is
 * left in the cache's download directory.
 */
#include "provision/download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "provision/cache_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::archiveDigestHex;
using testing::ensure;
using testing::FrpcCache;
using testing::kFrpc;
using testing::listDir;
using testing::readFile;

TEST_F(FrpcCache, FailsOnAnswersOtherThan200WithoutATemporaryFile) {
  server_.start();
  auto run = ensure(cache(), config("/missing"));
  ASSERT_FALSE(run.path);
  EXPECT_EQ(run.error, "download failed: 404 Not Found");
  // The server has nothing under /missing, yet the notice is still printed, since it is written
  // before the request is sent.
  EXPECT_EQ(run.out, notice("/missing"));
  // The body handler refuses any status but 200 before opening a writer, so no temporary file
  // appears.
  EXPECT_TRUE(listDir(cache() + "/frp/downloads").empty());
  EXPECT_TRUE(listDir(cache() + "/frp/v0.54.0/" + platform_).empty());
}

TEST_F(FrpcCache, FollowsRedirectsToAnotherHostUpToTheLimit) {
  const std::string name = archiveName_;
  // /hop/N/... redirects to /hop/N-1/...; /hop/0/... redirects to the same path on "localhost",
  // which serves the archive only to requests addressed to that host.
  server_.http().Get(R"(/hop/(\d+)/v0\.54\.0/(.+))", [this](const httplib::Request& req,
                                                            httplib::Response& res) {
    int n = std::atoi(req.matches[1].str().c_str());
    std::string rest = "/v0.54.0/" + req.matches[2].str();
    if (n > 0) {
      res.set_redirect("/hop/" + std::to_string(n - 1) + rest, 302);
    } else {
      res.set_redirect("http://localhost:" + std::to_string(server_.port()) + "/local" + rest, 302);
    }
  });
  server_.http().Get("/local/v0.54.0/" + name,
                     [this](const httplib::Request& req, httplib::Response& res) {
                       // Any Host header not starting with "localhost:" gets 400, so a success
                       // shows the client re-addressed the request to the new host.
                       if (req.get_header_value("Host").rfind("localhost:", 0) != 0) {
                         res.status = 400;
                         return;
                       }
                       res.set_content(archive_, "application/gzip");
                     });
  server_.start();

  // Eight hops and the move to localhost: nine redirect answers, then the archive.
  auto run = ensure(cache(), config("/hop/8"));
  ASSERT_TRUE(run.path) << run.error;
  EXPECT_EQ(readFile(programPath()), kFrpc);

  // One more hop: the tenth request is answered with a redirect too.
  ASSERT_EQ(std::system(("rm -rf " + cache()).c_str()), 0);
  run = ensure(cache(), config("/hop/9"));
  ASSERT_FALSE(run.path);
  // Hops 9 down to 0 give ten redirect answers in a row, one more than the chain above.
  EXPECT_EQ(run.error.substr(run.error.size() - std::string("stopped after 10 redirects").size()),
            "stopped after 10 redirects")
      << run.error;
  EXPECT_EQ(run.error.rfind("Get \"http://", 0), 0u) << run.error;
  EXPECT_TRUE(listDir(cache() + "/frp/downloads").empty());
}

TEST_F(FrpcCache, RemovesTheTemporaryFileWhenTheBodyIsCutShort) {
  server_.http().Get(
      "/short/v0.54.0/" + archiveName_, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(archive_.size(), "application/gzip",
                                 [this](size_t offset, size_t, httplib::DataSink& sink) {
                                   // The declared length is the full archive but only half is
                                   // sent. Returning false on the next call ends the response
                                   // early, which the client reports as unexpected EOF.
                                   if (offset > 0) return false;  // hang up after the first half
                                   sink.write(archive_.data(), archive_.size() / 2);
                                   return true;
                                 });
      });
  server_.start();
  auto run = ensure(cache(), config("/short"));
  ASSERT_FALSE(run.path);
  EXPECT_NE(run.error.find("unexpected EOF"), std::string::npos) << run.error;
  EXPECT_TRUE(listDir(cache() + "/frp/downloads").empty());
}

TEST_F(FrpcCache, ADirectoryAtTheArchivePathIsDownloadedAgainEveryTime) {
  server_.start();
  // A directory at the archive path is not taken as a cached archive, so each run downloads again.
  ASSERT_EQ(std::system(("mkdir -p -m 700 " + archivePath()).c_str()), 0);
  for (int i = 0; i < 2; ++i) {
    auto run = ensure(cache(), config());
    ASSERT_FALSE(run.path);
    EXPECT_EQ(run.out, notice());
    EXPECT_EQ(run.error, "rename " + archivePath() + ".tmp " + archivePath() + ": file exists");
    // Each run leaves the complete archive in the temporary file, which the next run's open
    // truncates and rewrites.
    EXPECT_EQ(readFile(archivePath() + ".tmp"), archive_);
  }
  EXPECT_EQ(server_.fileRequests(), 2);
}

TEST_F(FrpcCache, ReportsATemporaryFileThatCannotBeCreated) {
  server_.start();
  // A non-empty directory at the temporary name makes open fail with EISDIR; the body handler
  // keeps that error and finish returns it.
  ASSERT_EQ(std::system(("mkdir -p -m 700 " + archivePath() + ".tmp/x").c_str()), 0);
  auto run = ensure(cache(), config());
  ASSERT_FALSE(run.path);
  EXPECT_EQ(run.error, "open " + archivePath() + ".tmp: is a directory");
  EXPECT_FALSE(testing::pathExists(archivePath()));
}

}  // namespace
}  // namespace zellport
