/*
 * Tests loadCurl and the forwarded curl_* functions. The library is opened once per process, so
 * the failure case starts this same test binary again as a child process. The child gets
 * LD_LIBRARY_PATH pointing at a directory that holds a fake libcurl.so.4, while this process keeps
 * its working copy. The child's test skips itself unless an environment variable names that
 * directory.
 */
#include "common/http/curl_library.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/http/http_client.h"
#include "common/http/url.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

class IgnoreBody : public HttpBodyHandler {
 public:
  // Declines every body, so the child only needs the failure before any answer.
  bool begin(const HttpResponse&) override { return false; }
  Result<bool> data(std::string_view) override { return false; }
};

// Runs in a process of its own, started by the test below with a broken libcurl.so.4 first on
// the library path.
TEST(CurlLibraryChild, EveryRequestNamesTheLoadFailure) {
  const char* dir = std::getenv("ZP_CHILD_BROKEN_CURL_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run by CurlLibrary.AnUnusableLibcurlFailsRequestsClearly";
  // The loader's message starts with the path of the file it tried to open.
  const std::string why = std::string(dir) + "/libcurl.so.4: ";

  auto parsed = parseURL("https://example.test/v1");
  // URL parsing depends on libcurl too, so it must fail with the same load failure.
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message().rfind("parse \"https://example.test/v1\": " + why, 0), 0u)
      << parsed.error().message();

  IgnoreBody body;
  HttpRequest request{"POST", "https://example.test/v1", {}, "{}"};
  auto sent = makeHttpClient()->send(request, body);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message().rfind("Post \"https://example.test/v1\": " + why, 0), 0u)
      << sent.error().message();
  // loadCurl must report the stored failure that the client also reported.
  ASSERT_TRUE(loadCurl());
  EXPECT_EQ(loadCurl()->rfind(why, 0), 0u) << *loadCurl();
}

TEST(CurlLibrary, AnUnusableLibcurlFailsRequestsClearly) {
  testing::TempDir tmp;
  testing::writeFile(tmp.sub("libcurl.so.4"), "not a shared object\n");
  char self[PATH_MAX];
  // readlink writes no terminating NUL, hence the room left for one and the explicit terminator.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  testing::ProcessSetup setup;
  setup.argv = {self, "--gtest_filter=CurlLibraryChild.*"};
  setup.env = {testing::envVar("LD_LIBRARY_PATH", tmp.path()),
              testing::envVar("ZP_CHILD_BROKEN_CURL_DIR", tmp.path())};
  auto result = testing::runProcess(setup);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // The child must report one passed test, so a child in which nothing ran cannot make this test
  // pass.
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

TEST(CurlLibrary, LoadsOnce) {
  // Here libcurl is expected to load, and the second call only returns the stored outcome.
  EXPECT_EQ(loadCurl(), std::nullopt);
  EXPECT_EQ(loadCurl(), std::nullopt);
}

}  // namespace
}  // namespace zellport
