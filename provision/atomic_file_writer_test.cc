/*
 * Exercises writeExtracted and AtomicFileWriter on real files in temporary directories. It covers
 * the content and cleanup on success, the permission bits under several umasks and an existing
 * temporary file. It also covers a failing source, a failing write and a failing open, a directory
 * at the destination, and the cleanup done by the destructor and by abandon.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "provision/archive_test_util.h"
#include "provision/extract.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::ScopedUmask;

using testing::listDir;
using testing::pathExists;
using testing::readFile;
using testing::StringReader;
using testing::TempDir;
using testing::writeFile;
using Names = std::vector<std::string>;

mode_t permissions(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps only the permission and special bits, dropping the file-type bits of st_mode.
  return st.st_mode & 07777;
}

std::string bigContent() {
  std::string s;
  // 100000 bytes cycling from a to z, so a truncated or reordered write shows up as a mismatch.
  for (int i = 0; i < 100000; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(WriteExtractedTest, WritesTheStreamThroughTheTemporaryName) {
  TempDir dir;
  std::string dest = dir.sub("frpc");
  writeFile(dest, "old program");
  // A process that has the old file open keeps it: it is replaced, never written to.
  int oldFd = ::open(dest.c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);
  std::string content = bigContent();
  StringReader source(content, 1000);
  auto result = writeExtracted(dest, source, 0755);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(readFile(dest), content);
  EXPECT_EQ(listDir(dir.path()), Names{"frpc"});
  char buf[32] = {};
  // The descriptor opened before the rename still reads the 11 bytes of the replaced file, so the
  // old inode was never rewritten.
  EXPECT_EQ(::read(oldFd, buf, sizeof buf), 11);
  EXPECT_EQ(std::string(buf), "old program");
  ::close(oldFd);
}

TEST(WriteExtractedTest, ModeIsReducedByTheUmaskForANewFile) {
  struct Case {
    mode_t umask;
    mode_t mode;
    mode_t want;
  };
  // Each expected mode is mode & ~umask: 0755 under 077 gives 0700, and 0644 under 027 gives 0640.
  for (Case c : {Case{022, 0755, 0755}, Case{077, 0755, 0700}, Case{022, 0644, 0644},
                 Case{027, 0644, 0640}}) {
    TempDir dir;
    ScopedUmask mask(c.umask);
    StringReader source("x");
    ASSERT_TRUE(writeExtracted(dir.sub("frpc"), source, c.mode));
    EXPECT_EQ(permissions(dir.sub("frpc")), c.want) << std::oct << c.umask << " " << c.mode;
  }
}

TEST(WriteExtractedTest, ReusesAnExistingTemporaryFileWithItsOwnBits) {
  TempDir dir;
  writeFile(dir.sub("frpc.tmp"), std::string(5000, 'J'), 0600);
  StringReader source("new");
  ASSERT_TRUE(writeExtracted(dir.sub("frpc"), source, 0755));
  EXPECT_EQ(readFile(dir.sub("frpc")), "new");
  // O_TRUNC empties the 5000-byte leftover, but its 0600 bits survive instead of the requested
  // 0755, because open's mode applies only to a newly created file.
  EXPECT_EQ(permissions(dir.sub("frpc")), 0600u);
  EXPECT_EQ(listDir(dir.path()), Names{"frpc"});
}

TEST(WriteExtractedTest, FailuresAndTheFilesLeftBehind) {
  TempDir dir;
  std::string dest = dir.sub("frpc");
  std::string tmp = dest + ".tmp";
  writeFile(dest, "old");

  // A failing source: the temporary file is removed, the failure returned unchanged.
  StringReader failing("partial data", 4, "unexpected EOF");
  auto copy = writeExtracted(dest, failing, 0755);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(), "unexpected EOF");
  EXPECT_EQ(readFile(dest), "old");
  EXPECT_EQ(listDir(dir.path()), Names{"frpc"});

  // A full disk: the temporary name leads to /dev/full.
  ASSERT_EQ(::symlink("/dev/full", tmp.c_str()), 0);
  StringReader source("data");
  auto full = writeExtracted(dest, source, 0755);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "write " + tmp + ": no space left on device");
  EXPECT_EQ(readFile(dest), "old");
  EXPECT_EQ(listDir(dir.path()), Names{"frpc"});

  // The destination's directory is missing: nothing is created.
  StringReader again("data");
  auto missing = writeExtracted(dir.sub("none/frpc"), again, 0755);
  ASSERT_FALSE(missing);
  // The error names the temporary path, because open is the first call to touch the missing
  // directory.
  EXPECT_EQ(missing.error().message(),
            "open " + dir.sub("none/frpc.tmp") + ": no such file or directory");
  EXPECT_EQ(listDir(dir.path()), Names{"frpc"});
}

TEST(WriteExtractedTest, ADirectoryAtTheDestinationLeavesTheCompleteTemporaryFile) {
  for (bool empty : {true, false}) {
    TempDir dir;
    std::string dest = dir.sub("frpc");
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    if (!empty) writeFile(dest + "/inside", "x");
    std::string content = bigContent();
    StringReader source(content);
    auto result = writeExtracted(dest, source, 0755);
    ASSERT_FALSE(result);
    // commit refuses the directory with EEXIST whether it is empty or not, so both cases give the
    // same message.
    EXPECT_EQ(result.error().message(), "rename " + dest + ".tmp " + dest + ": file exists");
    // The temporary file keeps the full content, since the writer gave up its ownership once close
    // succeeded.
    EXPECT_EQ(readFile(dest + ".tmp"), content);
  }
}

TEST(AtomicFileWriterTest, AnUncommittedWriterRemovesItsTemporaryFile) {
  TempDir dir;
  std::string dest = dir.sub("archive.tar.gz");
  {
    auto writer = AtomicFileWriter::open(dest, 0644);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->tempPath(), dest + ".tmp");
    ASSERT_TRUE(writer->write("abc", 3));
    // Moving leaves the source writer with fd -1 and no ownership, so only moved removes the file
    // when the scope ends; the next check shows the move itself removed nothing.
    AtomicFileWriter moved = std::move(*writer);
    EXPECT_TRUE(pathExists(dest + ".tmp"));
  }
  // Both writers have been destroyed, and the single unlink left the directory empty.
  EXPECT_EQ(listDir(dir.path()), Names{});

  auto writer = AtomicFileWriter::open(dest, 0644);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write("abc", 3));
  ASSERT_TRUE(writer->commit());
  writer->abandon();  // after a commit, nothing is left to clean up
  EXPECT_EQ(readFile(dest), "abc");
}

}  // namespace
}  // namespace zellport
