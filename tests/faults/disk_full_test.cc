// A disk that fills up while the download or the extracted program is being written: the run
// fails with the write failure on the temporary file, which is removed; the archive path and
// the program path only ever hold complete files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/faults/fault_server.h"
#include "tests/faults/faults_support.h"

namespace zellport::testing {
namespace {

// Writes to files ending in `suffix` fail with ENOSPC once `allowed` bytes have gone through.
void fillDiskFor(ProcessSetup& setup, const std::string& suffix, size_t allowed) {
  setup.env.push_back(envVar("LD_PRELOAD", kEnospcPreload));
  setup.env.push_back(envVar("FAULT_ENOSPC_SUFFIX", suffix));
  setup.env.push_back(envVar("FAULT_ENOSPC_AFTER", std::to_string(allowed)));
}

TEST(DiskFull, WhileDownloadingRemovesThePartialDownload) {
  RunDirs dirs;
  FaultServer release(httpAnswer("200 OK", releaseArchive()));
  ProcessSetup setup = provisionRun(dirs, release.url());
  fillDiskFor(setup, ".tar.gz.tmp", 16384);

  ProcessResult r = runProcess(setup);

  ASSERT_EQ(release.requests().size(), 1u) << describe(r);
  const std::string archive = requestedArchive(release.requests()[0]);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, downloadLine(archive));
  EXPECT_EQ(r.err, "zellport: write " + dirs.cache() + "/frp/downloads/" + archive +
                       ".tmp: no space left on device\n");
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{});
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});
}

TEST(DiskFull, WhileExtractingKeepsTheVerifiedArchiveForTheNextRun) {
  RunDirs dirs;
  const std::string bytes = releaseArchive();
  FaultServer release(httpAnswer("200 OK", bytes));
  ProcessSetup setup = provisionRun(dirs, release.url());
  fillDiskFor(setup, "/frpc.tmp", 4096);

  ProcessResult r = runProcess(setup);

  ASSERT_EQ(release.requests().size(), 1u) << describe(r);
  const std::string archive = requestedArchive(release.requests()[0]);
  const std::string archiveRel = "frp/downloads/" + archive;
  const std::string programRel = "frp/v0.54.0/" + platformOf(archive) + "/frpc";
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, downloadLine(archive));
  EXPECT_EQ(r.err, "zellport: write " + dirs.cache() + "/" + programRel +
                       ".tmp: no space left on device\n");
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{archiveRel});
  EXPECT_TRUE(readFile(dirs.cache() + "/" + archiveRel) == bytes) << "archive not complete";
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});

  // With room on the disk again, the next run extracts from the kept archive without a
  // download and runs the program (a script that exits 0).
  ProcessResult again = runProcess(provisionRun(dirs, release.url()));
  EXPECT_EQ(again.exitCode, 0) << describe(again);
  EXPECT_EQ(again.out, "Exposing http://127.0.0.1:8080 at https://app1.example.com\n");
  EXPECT_EQ(release.requests().size(), 1u);
  EXPECT_EQ(cacheFiles(dirs.cache()), (std::vector<std::string>{archiveRel, programRel}));
  struct stat st {};
  ASSERT_EQ(::stat((dirs.cache() + "/" + programRel).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zellport::testing
