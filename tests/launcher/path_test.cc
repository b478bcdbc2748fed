// Finding and starting the frpc program.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

const char kExposing[] = "Exposing http://127.0.0.1:8080 at https://app1.example.com\n";

class FrpcPathTest : public LauncherTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(work_.sub("bin").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(STANDIN_FRPC, work_.sub("bin/frpc").c_str()), 0);
  }
  // --no-reserve keeps every case away from a registry.
  std::vector<std::string> args(const std::string& frpc) const {
    return {"-s", "app1", "-p", "8080", "--no-reserve", "--frpc", frpc};
  }
};

TEST_F(FrpcPathTest, ANameIsLookedUpAlongPathButPassedAsGiven) {
  std::string record = work_.sub("record");
  env_["STANDIN_RECORD"] = record;
  // "/nonexistent" has no frpc, so the lookup goes on to bin. The record then shows that argv[0]
  // stays "frpc" rather than the resolved path.
  env_["PATH"] = "/nonexistent:" + work_.sub("bin");
  ProcessResult result = run(args("frpc"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(readFile(record).find("argv[0]=frpc\n"), std::string::npos);
}

// A name containing a slash is not searched along PATH. It resolves against work_, the working
// directory that setup sets.
TEST_F(FrpcPathTest, APathWithASlashIsUsedRelativeToTheWorkingDirectory) {
  ProcessResult result = run(args("bin/frpc"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
}

// Each failure comes after kExposing has been printed. An empty path means PATH is left out, since
// empty values are skipped. The relative entry "bin" does find frpc, but the launcher refuses it.
// In ":/nonexistent", the empty first entry means the working directory, which has no frpc here.
// The missing absolute path skips the lookup and fails at exec.
TEST_F(FrpcPathTest, StartFailuresComeAfterTheExposingLine) {
  const std::string notFound = "zellport: exec: \"frpc\": executable file not found in $PATH\n";
  const std::string relative =
      "zellport: exec: \"frpc\": cannot run executable found relative to current directory\n";
  std::string missing = work_.sub("missing/frpc");
  struct Case {
    std::string frpc, path;
    std::string want;
  } cases[] = {
      {"frpc", "", notFound},  // PATH unset
      {"frpc", "/nonexistent", notFound},
      {"frpc", "bin", relative},
      {"frpc", ":/nonexistent", notFound},  // the working directory has no frpc
      {missing, work_.sub("bin"),
       "zellport: fork/exec " + missing + ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    env_["PATH"] = c.path;
    ProcessResult result = run(args(c.frpc));
    EXPECT_EQ(result.err, c.want) << c.frpc << " along " << c.path;
    EXPECT_EQ(result.out, kExposing);
    EXPECT_EQ(result.exitCode, 1);
    expectTmpEmpty();
  }
}

// With work_/frpc present, the empty entry between the colons finds it first. That match is
// refused rather than falling through to the bin entry.
TEST_F(FrpcPathTest, AnEmptyPathEntryIsTheWorkingDirectory) {
  ASSERT_EQ(::symlink(STANDIN_FRPC, work_.sub("frpc").c_str()), 0);
  env_["PATH"] = "/nonexistent::" + work_.sub("bin");
  ProcessResult result = run(args("frpc"));
  EXPECT_EQ(result.err,
            "zellport: exec: \"frpc\": cannot run executable found relative to current "
            "directory\n");
  EXPECT_EQ(result.exitCode, 1);
  expectTmpEmpty();
}

}  // namespace
}  // namespace zellport::testing
