// A release server and a registry that close the connection part-way through an answer.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/faults/fault_server.h"
#include "tests/faults/faults_support.h"

namespace zellport::testing {
namespace {

// A chunked answer whose second chunk breaks off after `sent` of its `size` bytes.
std::string brokenChunkedAnswer(const std::string& body, size_t size, size_t sent) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%zx", size);
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(hex) + "\r\n" +
         body.substr(0, size) + "\r\n" + hex + "\r\n" + body.substr(size, sent);
}

// `err` is one line: `prefix`, then `cause`, or any cause when `cause` is empty.
void expectFailureLine(const std::string& err, const std::string& prefix, const char* cause) {
  if (*cause != '\0') {
    EXPECT_EQ(err, prefix + cause + "\n");
    return;
  }
  EXPECT_TRUE(err.starts_with(prefix) && err.size() > prefix.size() + 1 &&
              err.find('\n') == err.size() - 1)
      << err;
}

struct ReleaseCase {
  const char* name;
  std::string (*answer)(const std::string& archive);
  // Whether the answer breaks off before the client has a response: the failure is then the
  // client's ("Get <url>: <cause>"); otherwise the body's read failure.
  bool beforeResponse;
  // The client's cause when it is fixed; empty where the wording is the client's own choice.
  const char* cause;
};

const ReleaseCase kReleaseCases[] = {
    {"ClosesBeforeAnswering", [](const std::string&) { return std::string(); }, true, "EOF"},
    {"ClosesInsideTheHead",
     [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nCon"); }, true, ""},
    {"CutsTheBodyShort",
     [](const std::string& a) { return httpHead("200 OK", a.size()) + a.substr(0, a.size() / 2); },
     false, ""},
    {"CutsAChunkedBodyShort",
     [](const std::string& a) { return brokenChunkedAnswer(a, a.size() / 2, 100); }, false, ""},
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
  *os << c.name;
}

class ReleaseBreaksOff : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseBreaksOff, FailsAndLeavesNoPartialFile) {
  const ReleaseCase& c = GetParam();
  RunDirs dirs;
  FaultServer release(c.answer(releaseArchive()));

  ProcessResult r = runProcess(provisionRun(dirs, release.url()));

  ASSERT_GE(release.requests().size(), 1u) << describe(r);
  const std::string archive = requestedArchive(release.requests()[0]);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, downloadLine(archive));
  if (c.beforeResponse) {
    const std::string prefix =
        std::string("zellport: Get \"") + kReleaseHost + "/v0.54.0/" + archive + "\": ";
    expectFailureLine(r.err, prefix, c.cause);
  } else {
    EXPECT_EQ(r.err, "zellport: unexpected EOF\n");
  }
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{});
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, ReleaseBreaksOff, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RegistryCase {
  const char* name;
  std::string answer;
  // The whole failure line after "zellport: "; empty for a transport failure, whose cause
  // comes from the client.
  std::string message;
  // The transport failure's cause when it is fixed; empty where the wording is the client's.
  const char* cause;
};

const RegistryCase kRegistryCases[] = {
    {"ClosesBeforeAnswering", "", "", "EOF"},
    {"ClosesInsideTheHead", "HTTP/1.1 201 Cre", "", ""},
    // An error answer is judged by what arrived of its body.
    {"CutsAnErrorBodyShort", httpHead("500 Internal Server Error", 100) + "  registry down\n",
     "reserve app1.example.com failed: HTTP 500 registry down", ""},
    {"CutsAConflictBodyShort", httpHead("409 Conflict", 100) + "{\"owner\":\"bo",
     "app1.example.com is already reserved", ""},
};

void PrintTo(const RegistryCase& c, std::ostream* os) {
  *os << c.name;
}

class RegistryBreaksOff : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryBreaksOff, FailsAndRemovesTheConfigFile) {
  const RegistryCase& c = GetParam();
  RunDirs dirs;
  FaultServer registry(c.answer);
  ProcessSetup setup;
  setup.argv = dirs.args(kLauncher, {"--registry-url", registry.url(), "--frpc", dirs.sub("no-frpc"),
                                    "--cache-dir", dirs.cache()});
  setup.env = dirs.env();

  ProcessResult r = runProcess(setup);

  EXPECT_EQ(registry.requests().size(), 1u);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  if (c.message.empty()) {
    const std::string prefix =
        "zellport: reserve app1.example.com: Post \"" + registry.url() + "/v1/reservations\": ";
    EXPECT_TRUE(r.err.starts_with(prefix) && r.err.size() > prefix.size() + 1 &&
                r.err.find('\n') == r.err.size() - 1)
        << r.err;
  } else {
    EXPECT_EQ(r.err, "zellport: " + c.message + "\n");
  }
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{}) << "configuration file left behind";
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, RegistryBreaksOff, ::testing::ValuesIn(kRegistryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A granted reservation is not read any further: a body that breaks off does not matter.
TEST(RegistryBreaksOffAfterGranting, TheLaunchGoesOn) {
  FAULTS_REQUIRE_STANDIN();
  RunDirs dirs;
  FaultServer registry(httpHead("201 Created", 100) + "{\"dom");
  ProcessSetup setup;
  setup.argv = dirs.args(kLauncher, {"--registry-url", registry.url(), "--frpc", kStandinFrpc});
  setup.env = dirs.env();

  ProcessResult r = runProcess(setup);

  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "Exposing http://127.0.0.1:8080 at https://app1.example.com\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zellport::testing
