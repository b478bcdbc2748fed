/*
 * Tests the token parser and TokenFile. It covers which lines are read or rejected and error texts
 * that never echo the offending line. It also checks that only known tokens are identified, that a
 * rewritten file is picked up, and that the last good tokens are kept while the file is malformed
 * or missing, with one warning per broken version. Finally it checks open's error texts. The
 * fixture collects warnings in a vector so tests can count them.
 */
#include "registryd/token_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(ParseTokens, ReadsNamesAndSkipsCommentsAndBlankLines) {
  // Covers tabs, double spaces, a CRLF ending and an indented comment. Only names are checked
  // because entries keep digests, not token text.
  auto r = parseTokens("# the team\n\nci  s3cret\n\tbob\tother \r\n   # indented comment\n");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "ci");
  EXPECT_EQ((*r)[1].name, "bob");
}

TEST(ParseTokens, RejectsLinesWithoutExactlyTwoFieldsWithoutShowingThem) {
  struct Case {
    const char* content;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"lonelytoken\n", "line 1: expected a name and a token"},
           {"ci a\nbob b extra\n", "line 2: expected a name and a token"},
       }) {
    auto r = parseTokens(c.content);
    ASSERT_FALSE(r) << c.content;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

class TokenFileTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.sub("tokens"); }
  std::unique_ptr<TokenFile> open() {
    auto f = TokenFile::open(path(), [this](const std::string& w) { warnings_.push_back(w); });
    EXPECT_TRUE(f) << f.error().message();
    return f ? std::move(*f) : nullptr;
  }

  TempDir dir_;
  std::vector<std::string> warnings_;
};

TEST_F(TokenFileTest, IdentifiesKnownTokensOnly) {
  writeFile(path(), "ci s3cret\nbob other\n");
  auto f = open();
  EXPECT_EQ(f->identify("s3cret"), "ci");
  EXPECT_EQ(f->identify("other"), "bob");
  EXPECT_EQ(f->identify("s3cre"), std::nullopt);
  // The empty token and a name used as a token both miss.
  EXPECT_EQ(f->identify(""), std::nullopt);
  EXPECT_EQ(f->identify("ci"), std::nullopt);
}

TEST_F(TokenFileTest, PicksUpAChangedFile) {
  writeFile(path(), "ci old\n");
  auto f = open();
  EXPECT_EQ(f->identify("old"), "ci");
  // The rewrite grows the file from 7 to 13 bytes, so the stamp differs even if both writes share
  // a modification time.
  writeFile(path(), "ci new-token\n");
  EXPECT_EQ(f->identify("old"), std::nullopt);
  EXPECT_EQ(f->identify("new-token"), "ci");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(TokenFileTest, KeepsTheLastGoodTokensWhileTheFileIsBrokenOrGone) {
  writeFile(path(), "ci keep\n");
  auto f = open();
  writeFile(path(), "ci keep\nbroken-line-with-secret\n");
  EXPECT_EQ(f->identify("keep"), "ci");
  // The second identify sees the same failed stamp, so no second warning is added.
  EXPECT_EQ(f->identify("keep"), "ci");
  ASSERT_EQ(warnings_.size(), 1u);  // once per broken version
  EXPECT_EQ(warnings_[0], "tokens file " + path() +
                              ": line 2: expected a name and a token; keeping the tokens read "
                              "before");
  // Removing the file is a new failure, which produces the second warning with the stat reason.
  ASSERT_EQ(::unlink(path().c_str()), 0);
  EXPECT_EQ(f->identify("keep"), "ci");
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[1].find("no such file or directory"), std::string::npos) << warnings_[1];
  writeFile(path(), "ci fixed\n");
  // A valid file's tokens fully replace the old ones, so "keep" stops working.
  EXPECT_EQ(f->identify("fixed"), "ci");
  EXPECT_EQ(f->identify("keep"), std::nullopt);
}

TEST_F(TokenFileTest, OpenFailsForAMissingOrMalformedFile) {
  auto missing = TokenFile::open(path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + path() + ": no such file or directory");
  writeFile(path(), "one two three\n");
  auto bad = TokenFile::open(path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "tokens file " + path() + ": line 1: expected a name and a token");
}

}  // namespace
}  // namespace zellport
