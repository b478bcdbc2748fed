#include "common/path.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* path;
    const char* clean;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {"a/b/c", "a/b/c"},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"abc/", "abc"},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"abc//", "abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"/..", "/"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"./abc", "abc"},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
      {"..a/b", "..a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.path), c.clean) << '"' << c.path << '"';
}

TEST(JoinPath, Table) {
  struct Case {
    std::initializer_list<std::string_view> elements;
    const char* joined;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"", ""}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a/b"},
      {{"a", ""}, "a"},
      {{"", "b"}, "b"},
      {{"/", "a"}, "/a"},
      {{"/", ""}, "/"},
      {{"", "/a"}, "/a"},
      {{"a/", "b"}, "a/b"},
      {{"a/", ""}, "a"},
      {{"", "", "a", "", "b"}, "a/b"},
      {{"/var/cache/u/", "zellport"}, "/var/cache/u/zellport"},
      {{"/home/u/.cache", "zellport"}, "/home/u/.cache/zellport"},
      {{"/scratch/", "zellport-1000"}, "/scratch/zellport-1000"},
      {{"home", ".cache", "..", "zellport"}, "home/zellport"},
      {{"", "frp", "v0.54.0", "linux_arm", "frpc"}, "frp/v0.54.0/linux_arm/frpc"},
      {{"/c", "frp", "downloads", "frp_0.54.0_linux_arm.tar.gz"},
       "/c/frp/downloads/frp_0.54.0_linux_arm.tar.gz"},
      {{"a", "../../b"}, "../b"},
      {{"/a", "../../b"}, "/b"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view e : c.elements) shown += "\"" + std::string(e) + "\" ";
    EXPECT_EQ(joinPath(c.elements), c.joined) << shown;
  }
}

}  // namespace
}  // namespace zellport
