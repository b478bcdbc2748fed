/*
 * Tests ensurePrivateCacheDir with TMPDIR pointed at the fixture's own shared directory. The cases
 * cover creation with mode 0700; refusal of world-writable, group-writable, linked, non-directory
 * and foreign-owned paths; lexical path comparison; and doing nothing outside. sharedTempDir is
 * checked directly against the environment.
 */
#include "provision/private_cache_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "provision/release_fixture.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::fileMode;
using testing::ScopedEnv;
using testing::TempDir;

// Builds the same refusal text the code under test produces, so expected messages match exactly.
std::string notPrivate(const std::string& dir, const std::string& why) {
  return "cache directory " + dir + " is not a private directory of the current user: " + why;
}

// A shared temporary directory of the test's own, as TMPDIR.
class PrivateCacheDir : public ::testing::Test {
 protected:
  std::string shared() const { return tmp_.sub("shared"); }
  // 01777 is world-writable with the sticky bit, as a shared temporary directory is.
  void SetUp() override { ASSERT_EQ(::mkdir(shared().c_str(), 01777), 0); }

  TempDir tmp_;
  // Members initialize in declaration order, so tmp_ exists before its path is put in TMPDIR.
  ScopedEnv tmpdir_{"TMPDIR", tmp_.sub("shared").c_str()};
};

TEST_F(PrivateCacheDir, CreatesAMissingDirectoryAndTheOnesAboveItPrivate) {
  // Umask 022 leaves 0700 unchanged, so the modes checked below are exactly the private mode.
  testing::ScopedUmask umask(022);
  const std::string cache = shared() + "/u/zellport";
  ASSERT_TRUE(ensurePrivateCacheDir(cache));
  // u was missing too and lies inside the shared directory, so it also gets 0700.
  EXPECT_EQ(fileMode(shared() + "/u"), 0700);
  EXPECT_EQ(fileMode(cache), 0700);
  // Once there, it is accepted as it is.
  EXPECT_TRUE(ensurePrivateCacheDir(cache));
}

TEST_F(PrivateCacheDir, RefusesWhatOthersCouldChange) {
  const std::string target = shared() + "/target";
  // A real directory for the link case to point at, so only the link itself is refused.
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string why;
  } cases[] = {
      {"open",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0777);
       },
       "group or others may write to it (mode 0777)"},
      {"group",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0720);
       },
       "group or others may write to it (mode 0720)"},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); },
       "it is a symbolic link"},
      {"file", [](const std::string& p) { testing::writeFile(p, ""); }, "it is not a directory"},
  };
  for (const auto& c : cases) {
    const std::string cache = shared() + "/" + c.name;
    // Each case makes its own path under the shared directory, so cases do not affect each other.
    c.make(cache);
    auto checked = ensurePrivateCacheDir(cache);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message(), notPrivate(cache, c.why));
  }
}

TEST_F(PrivateCacheDir, RefusesADirectoryOfAnotherUser) {
  // Only root can give a directory to another user id.
  if (::getuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  const std::string cache = shared() + "/theirs";
  ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
  ASSERT_EQ(::chown(cache.c_str(), 12345, 12345), 0);
  auto checked = ensurePrivateCacheDir(cache);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), notPrivate(cache, "it is owned by user id 12345"));
}

TEST_F(PrivateCacheDir, ComparesCleanedAbsolutePaths) {
  // The shared directory itself, reached through a relative path and through "..".
  ASSERT_EQ(::chmod(shared().c_str(), 0777), 0);
  testing::ScopedChdir cd(tmp_.path());
  for (const std::string& cache :
       {std::string("shared"), std::string("./shared/x/.."), shared() + "//", std::string("")}) {
    if (cache.empty()) {
      testing::ScopedChdir inside(shared());
      EXPECT_FALSE(ensurePrivateCacheDir(cache)) << "current directory";
      continue;
    }
    EXPECT_FALSE(ensurePrivateCacheDir(cache)) << cache;
  }
  // A relative path inside is created private.
  ASSERT_TRUE(ensurePrivateCacheDir("shared/rel"));
  EXPECT_EQ(fileMode(shared() + "/rel"), 0700);
}

TEST_F(PrivateCacheDir, LeavesDirectoriesOutsideAlone) {
  testing::ScopedChdir cd(tmp_.path());
  // sharedfoo shares the prefix but not a path element; shared/../elsewhere cleans to a sibling of
  // shared.
  for (const char* name : {"outside", "sharedfoo", "shared/../elsewhere"}) {
    const std::string cache = tmp_.sub(name);
    ASSERT_EQ(::mkdir(cache.c_str(), 0777), 0) << name;
    ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
    // World-writable directories outside pass without being changed.
    EXPECT_TRUE(ensurePrivateCacheDir(cache)) << name;
  }
  // Nothing is created outside either.
  EXPECT_TRUE(ensurePrivateCacheDir(tmp_.sub("missing")));
  // Outside, even a missing directory is not created.
  EXPECT_FALSE(testing::pathExists(tmp_.sub("missing")));
}

TEST(SharedTempDir, IsTmpdirOrElseTmp) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(sharedTempDir(), "/var/tmp/x");
  }
  {
    // An empty TMPDIR counts as unset.
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(sharedTempDir(), "/tmp");
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(sharedTempDir(), "/tmp");
  }
}

}  // namespace
}  // namespace zellport
