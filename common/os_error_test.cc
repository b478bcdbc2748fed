#include "common/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zellport {
namespace {

TEST(ErrnoText, LowerCaseDescriptions) {
  struct Case {
    int err;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EEXIST, "file exists"},
      {ENOSPC, "no space left on device"},
      {ENOEXEC, "exec format error"},
      {EXDEV, "invalid cross-device link"},
  };
  for (const Case& c : cases) EXPECT_EQ(errnoText(c.err), c.text) << c.err;
}

TEST(ErrnoText, UnknownValueStillDescribed) {
  std::string text = errnoText(123456);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.find("123456"), std::string::npos) << text;
  EXPECT_TRUE(text[0] < 'A' || text[0] > 'Z') << text;
}

TEST(OsError, Messages) {
  EXPECT_EQ(osError("open", "/tmp/x", EACCES).message(), "open /tmp/x: permission denied");
  EXPECT_EQ(osError("mkdir", "/a b/c", EEXIST).message(), "mkdir /a b/c: file exists");
  EXPECT_EQ(osError("write", "f", ENOSPC).message(), "write f: no space left on device");
  EXPECT_EQ(osError("open", "/x", ENOENT).cause(), nullptr);
  EXPECT_EQ(renameError("/c/frpc.tmp", "/c/frpc", EISDIR).message(),
            "rename /c/frpc.tmp /c/frpc: is a directory");
}

}  // namespace
}  // namespace zellport
