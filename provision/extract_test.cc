/*
 * Tests the name rule of lastNameElement against a table, and drives extractTarGzBinary through a
 * fixture that writes an archive into a temporary directory and extracts "frpc" to a fixed
 * destination beside it. Archives are built in memory with TarBuilder and gzipMember, so each case
 * controls the exact tar and gzip bytes. Success cases check the extracted data. Failure cases
 * check the error message, that a destination pre-filled with "old" is untouched, and that the
 * directory holds only the archive and the destination.
 */
#include "provision/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "provision/archive_test_util.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::gzipMember;
using testing::listDir;
using testing::readFile;
using testing::SparseFixture;
using testing::TarBuilder;
using testing::TarFields;
using testing::TarLayout;
using testing::TempDir;
using testing::writeFile;
using Names = std::vector<std::string>;

// Trailing slashes are trimmed before the last slash is found; ".", ".." and surrounding spaces
// get no special treatment and come back unchanged.
TEST(LastNameElementTest, FollowsTheNameRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"frpc", "frpc"},
      {"pkg/frpc", "frpc"},
      {"./frpc", "frpc"},
      {"a/b/frpc/", "frpc"},
      {"a/b/frpc//", "frpc"},
      {"/frpc", "frpc"},
      {"a/.", "."},
      {"a/..", ".."},
      {" frpc ", " frpc "},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(lastNameElement(name), want) << name;
}

class ExtractTest : public ::testing::Test {
 protected:
  // Writes `archive` and extracts "frpc" from it; the message of a failure, or "ok".
  std::string extract(const std::string& archive) {
    writeFile(archivePath(), archive);
    auto result = extractTarGzBinary(archivePath(), "frpc", dest());
    // Turning the result into one string lets each table compare successes and failures with a
    // single EXPECT_EQ.
    return result ? "ok" : result.error().message();
  }
  std::string archivePath() const { return dir_.sub("frp.tar.gz"); }
  std::string dest() const { return dir_.sub("frpc"); }

  TempDir dir_;
};

TEST_F(ExtractTest, TakesTheFirstEntryWhoseLastElementMatches) {
  // Data regions at offsets 10 and 700 of a 1000-byte file; each sparse format must yield exactly
  // content().
  const SparseFixture sparse{.regions = {{10, "sparse"}, {700, "data"}}, .size = 1000};
  std::string longDir = std::string(120, 'd');
  struct Case {
    const char* what;
    std::string tar;
    std::string want;
  };
  // Matching is byte for byte on the last element, so among the look-alikes only "./frpc" matches.
  // Cases wanting empty data put a directory, a link or a header record named ...frpc before the
  // regular file: the entry type is not checked, so that earlier entry wins and has no data. For
  // the pax global header, its own record named pax/frpc is the first match.
  const Case cases[] = {
      {"regular file in a directory",
       TarBuilder()
           .dir("pkg/")
           .file("pkg/notes.txt", "notes")
           .file("pkg/frpc", "program")
           .end()
           .str(),
       "program"},
      {"first of two", TarBuilder().file("x/frpc", "first").file("y/frpc", "second").str(),
       "first"},
      {"names that only look alike",
       TarBuilder()
           .file("frpc.toml", "toml")
           .file("FRPC", "upper")
           .file("frpc ", "space")
           .file("./frpc", "dot")
           .str(),
       "dot"},
      {"directory first", TarBuilder().dir("x/frpc/").file("x/frpc", "program").str(), ""},
      {"symbolic link first", TarBuilder().symlink("frpc", "/etc/passwd").file("frpc", "p").str(),
       ""},
      {"hard link first",
       TarBuilder().entry({.name = "pkg/frpc", .type = '1', .linkName = "pkg/other"}).str(), ""},
      {"long name via pax",
       TarBuilder().pax({{"path", longDir + "/frpc"}}).file("short", "pax").str(), "pax"},
      {"long name via GNU record",
       TarBuilder()
           .gnuLong('L', longDir + "/frpc")
           .entry({.name = "short", .layout = TarLayout::kGnu}, "gnu")
           .str(),
       "gnu"},
      {"a long name hides the header's own",
       TarBuilder()
           .gnuLong('L', longDir + "/other")
           .file("frpc", "hidden")
           .file("b/frpc", "b")
           .str(),
       "b"},
      {"pax global header",
       TarBuilder().pax({{"comment", "c"}}, 'g', "pax/frpc").file("frpc", "x").str(), ""},
      {"names outside the tree only match", TarBuilder().file("../../etc/frpc", "up").str(), "up"},
      {"absolute name", TarBuilder().file("/usr/bin/frpc", "abs").str(), "abs"},
      {"old GNU sparse", testing::oldGnuSparse("frp/frpc", sparse), sparse.content()},
      {"pax sparse 0.0", testing::paxSparse("0.0", "frp/frpc", sparse), sparse.content()},
      {"pax sparse 0.1", testing::paxSparse("0.1", "frp/frpc", sparse), sparse.content()},
      {"pax sparse 1.0", testing::paxSparse("1.0", "frp/frpc", sparse), sparse.content()},
  };
  // Each case first writes "old" to the destination, so reading the wanted content proves it was
  // replaced. The listing proves that names like ../../etc/frpc and /usr/bin/frpc served only for
  // matching.
  for (const Case& c : cases) {
    writeFile(dest(), "old");
    ASSERT_EQ(extract(gzipMember(c.tar)), "ok") << c.what;
    EXPECT_EQ(readFile(dest()), c.want) << c.what;
    // Nothing is created at a path taken from the archive.
    EXPECT_EQ(listDir(dir_.path()), (Names{"frp.tar.gz", "frpc"})) << c.what;
  }
}

TEST_F(ExtractTest, LaterEntriesAreNeverRead) {
  // pkg/other's data are cut short, and the gzip stream after the match is corrupt.
  std::string before =
      TarBuilder().dir("pkg/").file("pkg/notes.txt", "n").file("pkg/frpc", "p").str();
  // The header claims 100000 data bytes, but only five follow. Extraction stops at pkg/frpc, so
  // this truncation is never seen.
  std::string other = testing::tarHeader({.name = "pkg/other", .size = 100000}) + "short";
  ASSERT_EQ(extract(gzipMember(before + other)), "ok");
  EXPECT_EQ(readFile(dest()), "p");
  // The bytes appended after the first complete member are not a valid member. Success shows the
  // decompressor is never asked for them.
  ASSERT_EQ(
      extract(gzipMember(before) + std::string("\x1f\x8b\x08\x00", 4) + "garbage, no deflate data"),
      "ok");
  EXPECT_EQ(readFile(dest()), "p");
}

TEST_F(ExtractTest, ReadsMembersAsOneStream) {
  std::string content(3000, 'c');
  // Layout: the header of "a" is at 0 and its data, padded to 512 bytes, start at 512. The header
  // of pkg/frpc is at 1024 and its 3000 bytes start at 1536. The cuts at 700 and 1700 fall inside
  // the data of each file, so the reader must join members in the middle of an entry.
  std::string tar = TarBuilder().file("a", "aaa").file("pkg/frpc", content).end().str();
  ASSERT_EQ(extract(gzipMember(tar.substr(0, 700)) + gzipMember(tar.substr(700, 1000)) +
                    gzipMember(tar.substr(1700))),
            "ok");
  EXPECT_EQ(readFile(dest()), content);
}

TEST_F(ExtractTest, FailuresLeaveTheFilesAsTheyWere) {
  // The matching entry's data do not compress, so that a cut in the compressed data falls
  // inside them.
  std::string noise;
  uint32_t x = 12345;
  // Each byte is the top 8 bits of a running 32-bit state, so the noise is the same on every run.
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  // Layout: the 2000 bytes of "a", padded to 2048, occupy 512..2560. The header of pkg/frpc
  // occupies 2560..3072 and its 5000 bytes 3072..8072. So a cut at 1500 falls in the data of "a"
  // and a cut at 4000 in the data of pkg/frpc.
  std::string tar = TarBuilder().file("a", std::string(2000, 'a')).file("pkg/frpc", noise).str();
  std::string compressed = gzipMember(tar);
  std::string noMatch = gzipMember(TarBuilder().file("a", "a").str());
  std::string badCrc = noMatch;
  // The gzip trailer ends with the CRC-32 and then a 4-byte length, so size - 8 is the first byte
  // of the CRC.
  badCrc[badCrc.size() - 8] ^= 1;
  // A single zero block followed by a header is not taken as the end of the archive, and is
  // reported as an invalid header.
  std::string zeroThenHeader = TarBuilder().raw(std::string(512, '\0')).file("frpc", "x").str();
  std::string notFound = "frpc not found in " + archivePath();
  struct Case {
    const char* what;
    std::string archive;
    std::string want;
  };
  const Case cases[] = {
      {"empty file", "", "EOF"},
      {"shorter than a gzip header", "\x1f\x8b\x08", "unexpected EOF"},
      {"an HTML page", "<!DOCTYPE html><html><body>rate limited</body></html>",
       "gzip: invalid header"},
      {"corrupt deflate data", noMatch.substr(0, 10) + "\xff\xff\xff\xff\xff\xff",
       "flate: corrupt input before offset 11"},
      {"wrong CRC-32", badCrc, "gzip: invalid checksum"},
      {"cut in an earlier entry", gzipMember(tar.substr(0, 1500)), "unexpected EOF"},
      {"cut in the matching entry", gzipMember(tar.substr(0, 4000)), "unexpected EOF"},
      {"cut in the compressed data of the matching entry",
       compressed.substr(0, compressed.size() - 2000), "unexpected EOF"},
      {"zero block, then a header", gzipMember(zeroThenHeader), "archive/tar: invalid tar header"},
      {"no entries", gzipMember(""), notFound},
      {"only the end marker", gzipMember(std::string(1024, '\0')), notFound},
      {"no match", noMatch, notFound},
  };
  // Every failure, whether before the writer opens or in the middle of the copy, must leave "old"
  // in place and no temporary file.
  for (const Case& c : cases) {
    writeFile(dest(), "old");
    EXPECT_EQ(extract(c.archive), c.want) << c.what;
    EXPECT_EQ(readFile(dest()), "old") << c.what;
    EXPECT_EQ(listDir(dir_.path()), (Names{"frp.tar.gz", "frpc"})) << c.what;
  }
}

TEST_F(ExtractTest, FailsOnAMissingOrUnreadableArchive) {
  auto missing = extractTarGzBinary(dir_.sub("none.tar.gz"), "frpc", dest());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open " + dir_.sub("none.tar.gz") + ": no such file or directory");
  // Opening a directory read-only succeeds, so this failure comes from the first read, carrying
  // the text for EISDIR.
  auto directory = extractTarGzBinary(dir_.path(), "frpc", dest());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "read " + dir_.path() + ": is a directory");
  // Neither failure creates anything, not even a temporary file, because both fail before the
  // writer opens.
  EXPECT_EQ(listDir(dir_.path()), Names{});
}

TEST_F(ExtractTest, WritesTheProgramWithMode0755LessTheUmask) {
  mode_t old = ::umask(077);
  std::string result = extract(gzipMember(TarBuilder().file("frpc", "p").str()));
  ::umask(old);
  ASSERT_EQ(result, "ok");
  struct stat st {};
  ASSERT_EQ(::stat(dest().c_str(), &st), 0);
  // 0755 less umask 077 is 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(ExtractTest, ADirectoryAtTheDestinationLeavesTheTemporaryFile) {
  ASSERT_EQ(::mkdir(dest().c_str(), 0755), 0);
  EXPECT_EQ(extract(gzipMember(TarBuilder().file("frpc", "program").str())),
            "rename " + dest() + ".tmp " + dest() + ": file exists");
  // The temporary file holds all the data; only the rename failed, so it is left in place.
  EXPECT_EQ(readFile(dest() + ".tmp"), "program");
}

}  // namespace
}  // namespace zellport
