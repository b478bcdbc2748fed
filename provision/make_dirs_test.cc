/*
 * Tests makeDirs inside temporary directories. The cases cover the mode under a umask, existing
 * directories and symbolic links left as they are, the error naming a file that blocks the path,
 * relative paths, and a denied creation.
 */
#include "provision/make_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "provision/release_fixture.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::fileMode;
using testing::TempDir;

TEST(MakeDirs, CreatesEveryMissingDirectoryWithTheModeLessTheUmask) {
  TempDir tmp;
  testing::ScopedUmask umask(027);
  ASSERT_TRUE(makeDirs(tmp.sub("a/b/c"), 0755));
  // 0755 less umask 027 gives 0750, for the top directory and the deepest alike.
  EXPECT_EQ(fileMode(tmp.sub("a")), 0750);
  EXPECT_EQ(fileMode(tmp.sub("a/b/c")), 0750);
  // Existing directories, and a symbolic link to one, are left as they are.
  ASSERT_EQ(::chmod(tmp.sub("a").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("a", tmp.sub("link").c_str()), 0);
  EXPECT_TRUE(makeDirs(tmp.sub("a/b"), 0755));
  EXPECT_TRUE(makeDirs(tmp.sub("link/b/d"), 0755));
  // The existing directory keeps its 0700; only the newly made d gets 0750.
  EXPECT_EQ(fileMode(tmp.sub("a")), 0700);
  EXPECT_EQ(fileMode(tmp.sub("a/b/d")), 0750);
}

TEST(MakeDirs, NamesTheFileThatStandsInTheWay) {
  TempDir tmp;
  testing::writeFile(tmp.sub("file"), "x");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {tmp.sub("file"), "mkdir " + tmp.sub("file") + ": not a directory"},
      {tmp.sub("file/a/b"), "mkdir " + tmp.sub("file") + ": not a directory"},
  };
  for (const auto& c : cases) {
    auto made = makeDirs(c.path, 0755);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error().message(), c.error);
  }
}

TEST(MakeDirs, RelativePathsStartAtTheCurrentDirectory) {
  TempDir tmp;
  testing::ScopedChdir cd(tmp.path());
  EXPECT_TRUE(makeDirs("", 0755));
  ASSERT_TRUE(makeDirs("x/y", 0755));
  EXPECT_TRUE(testing::pathExists(tmp.sub("x/y")));
}

TEST(MakeDirs, ReportsADeniedCreation) {
  // Root is not denied by the directory's mode, so the failure cannot be produced.
  if (::getuid() == 0) GTEST_SKIP() << "root may create directories anywhere";
  TempDir tmp;
  ASSERT_TRUE(makeDirs(tmp.sub("ro"), 0555));
  auto made = makeDirs(tmp.sub("ro/a/b"), 0755);
  ASSERT_FALSE(made);
  // The error names ro/a, the first directory that could not be made, not the full path.
  EXPECT_EQ(made.error().message(), "mkdir " + tmp.sub("ro/a") + ": permission denied");
}

}  // namespace
}  // namespace zellport
