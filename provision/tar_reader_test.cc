/*
 * Drives TarReader over archives built in memory and checks the entries it reports, the data it
 * yields, or the error that ends the walk. listEntries turns one walk into a list of lines, so
 * each test compares against one expected list. Passing a peek length and a chunk size shows that
 * results do not depend on how much of an entry is read or how the source splits its reads. The
 * cases cover ustar, V7 and GNU headers, pax and GNU long records, end markers, damaged input, and
 * sparse files in the old GNU and pax forms.
 */
#include "provision/tar_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provision/archive_test_util.h"

namespace zellport {
namespace {

using testing::padToBlock;
using testing::paxRecord;
using testing::readAll;
using testing::SparseFixture;
using testing::StringReader;
using testing::TarBuilder;
using testing::TarFields;
using testing::tarHeader;
using testing::TarLayout;

// Every entry as "<name> <type>[ -> <link>]: <data>", then "end" or "error: <text>". With
// `peek`, only the first `peek` bytes of each entry are read, the rest left to next().
std::vector<std::string> listEntries(const std::string& tar, size_t peek = SIZE_MAX,
                                     size_t chunk = SIZE_MAX) {
  // `chunk` is handed to the source as its read size, so headers and data can arrive split over
  // many reads.
  StringReader source(tar, chunk);
  TarReader reader(source);
  std::vector<std::string> out;
  for (;;) {
    // next() gives an error, false at the end of the archive, or true with a new current entry;
    // the walk stops at the first error or at the end.
    auto more = reader.next();
    if (!more) {
      out.push_back("error: " + more.error().message());
      return out;
    }
    if (!*more) {
      out.push_back("end");
      return out;
    }
    const TarEntry& e = reader.entry();
    // A NUL type flag is written as a backslash and a zero so that it can be seen in the expected
    // lines.
    std::string line = e.name + " " + (e.typeFlag ? std::string(1, e.typeFlag) : "\\0");
    if (!e.linkName.empty()) line += " -> " + e.linkName;
    std::string data;
    if (peek == SIZE_MAX) {
      data = readAll(reader.data());
    } else {
      data.resize(peek);
      // readFull returns fewer than `peek` bytes when the entry is shorter, so the string is cut
      // to the count; a read error becomes the data text instead of ending the walk.
      auto n = readFull(reader.data(), data.data(), peek);
      data = n ? data.substr(0, *n) : "error: " + n.error().message();
    }
    out.push_back(line + ": " + data);
  }
}

using Lines = std::vector<std::string>;

TEST(TarReaderTest, ReadsUstarEntriesAndTheirData) {
  // 1500 bytes take three 512-byte blocks, 36 of them padding; the B at the front shows that
  // peeked bytes come from the start of the data.
  std::string big(1500, 'x');
  big[0] = 'B';
  std::string tar = TarBuilder()
                        .dir("pkg/")
                        .file("pkg/big", big)
                        .symlink("pkg/link", "big")
                        .entry({.name = "frpc", .prefix = "frp_0.54.0_linux_arm"}, "prog")
                        .file("pkg/empty", "")
                        .end()
                        .str();
  // The entry with a prefix field is listed as the prefix, a slash and the name.
  EXPECT_EQ(listEntries(tar), (Lines{"pkg/ 5: ", "pkg/big 0: " + big, "pkg/link 2 -> big: ",
                                     "frp_0.54.0_linux_arm/frpc 0: prog", "pkg/empty 0: ", "end"}));
  // What is left of an entry is skipped, whatever the read sizes.
  EXPECT_EQ(listEntries(tar, 3, 5),
            (Lines{"pkg/ 5: ", "pkg/big 0: Bxx", "pkg/link 2 -> big: ",
                   "frp_0.54.0_linux_arm/frpc 0: pro", "pkg/empty 0: ", "end"}));
}

TEST(TarReaderTest, ReadsOldLayoutsAndNumberForms) {
  // Each entry differs in one way: V7 or GNU magic, a name byte above 0x7f that makes a signed sum
  // differ from an unsigned one, a size in base-256 form, and a hard link whose size field of 700
  // must not make the reader take data.
  std::string tar =
      TarBuilder()
          .entry({.name = "v7/file", .type = '\0', .layout = TarLayout::kV7}, "old")
          // Directories of old archives are marked only by the trailing slash.
          .header({.name = "v7/dir/", .type = '\0', .size = 0, .layout = TarLayout::kV7})
          .entry({.name = "gnu/file", .layout = TarLayout::kGnu}, "gnu")
          .entry({.name = "caf\xe9", .signedChecksum = true}, "signed sum")
          .entry({.name = "base256", .base256Size = true}, "big number")
          // Links and directories store no data whatever their size field says.
          .header({.name = "hard", .type = '1', .size = 700, .linkName = "v7/file"})
          .str();
  // There is no end marker, so the walk ends where the next header would begin, right after the
  // hard link.
  EXPECT_EQ(listEntries(tar),
            (Lines{"v7/file \\0: old", "v7/dir/ 5: ", "gnu/file 0: gnu", "caf\xe9 0: signed sum",
                   "base256 0: big number", "hard 1 -> v7/file: ", "end"}));
}

TEST(TarReaderTest, AppliesPaxAndGnuRecordsToTheNextEntry) {
  std::string longName = std::string(150, 'd') + "/frpc";
  // 127 characters do not fit the 100-byte link field, so only the records can carry this target.
  std::string longLink = std::string(120, 'l') + "/target";
  // Each pax header changes only the entry right after it: "short" takes the long path, "link" the
  // long target, "sized" reads 5 bytes though its header says 0, and the fractional mtime is
  // accepted. The GNU L and K records both apply to "trunc", while the global header leaves
  // "after" with its own name.
  std::string tar =
      TarBuilder()
          .pax({{"path", longName}, {"mtime", "1700000000.5"}})
          .file("short", "pax named")
          .pax({{"linkpath", longLink}})
          .symlink("link", "x")
          // The size record gives the length of the data that follow.
          .pax({{"size", "5"}})
          .header({.name = "sized", .size = 0})
          .raw(padToBlock("hello"))
          // An empty value keeps the header's own.
          .pax({{"path", ""}})
          .file("kept", "")
          .gnuLong('L', longName + "2")
          .gnuLong('K', longLink)
          .entry({.name = "trunc", .type = '2', .linkName = "t", .layout = TarLayout::kGnu})
          .pax({{"path", "global/path"}, {"comment", "x"}}, 'g', "pax_global_header")
          .file("after", "global records are not applied")
          .end()
          .str();
  // The global header is listed as an entry of type g with no data of its own.
  EXPECT_EQ(listEntries(tar),
            (Lines{longName + " 0: pax named", "link 2 -> " + longLink + ": ", "sized 0: hello",
                   "kept 0: ", longName + "2 2 -> " + longLink + ": ",
                   "pax_global_header g: ", "after 0: global records are not applied", "end"}));
}

TEST(TarReaderTest, EndsAtTheEndMarkerOrWhereAHeaderWouldBegin) {
  // One entry, a one-byte file in one data block, and no end marker.
  std::string one = TarBuilder().file("a", "1").str();
  std::string zero(512, '\0');
  // An empty archive is a clean end, not an EOF error.
  EXPECT_EQ(listEntries(""), (Lines{"end"}));
  EXPECT_EQ(listEntries(one), (Lines{"a 0: 1", "end"}));
  // A single zero block also ends the walk.
  EXPECT_EQ(listEntries(one + zero), (Lines{"a 0: 1", "end"}));
  // Nothing after two zero blocks is read.
  EXPECT_EQ(listEntries(one + zero + zero + "garbage"), (Lines{"a 0: 1", "end"}));
}

TEST(TarReaderTest, ReportsDamage) {
  // The header takes bytes 0 to 511, the 700 data bytes 512 to 1211, and the padding runs to 1536;
  // the cut points below fall into these ranges.
  std::string one = TarBuilder().file("a", std::string(700, 'a')).str();
  std::string header = tarHeader({.name = "b", .size = 3});
  std::string badSum = header;
  // Changing a name byte without redoing the checksum leaves the stored sum wrong.
  badSum[0] = 'c';
  std::string badSize = header;
  // Offset 124 is the 12-byte size field; the 'x' makes it no number, and the checksum is made
  // right again so that only the size is at fault.
  badSize.replace(124, 4, "12x4");
  testing::setChecksum(badSize);
  struct Case {
    const char* what;
    std::string tar;
    std::string want;
  };
  // A zero block followed by a header is damage, not an end. "8 path=a\n" is 9 bytes, so its
  // length prefix is wrong, while "9 pathab\n" has the right length but no '='. The 2 MiB headers
  // fail on their size alone, since no data follow them, and a size of 2^40 with no data is
  // reported as EOF.
  const Case cases[] = {
      {"cut in a header", one + header.substr(0, 300), "error: unexpected EOF"},
      {"cut in skipped data", one.substr(0, 900), "error: unexpected EOF"},
      {"cut in the padding", one.substr(0, 1300), "error: unexpected EOF"},
      {"cut after data without padding", one.substr(0, 1212), "error: unexpected EOF"},
      {"bad header checksum", one + badSum, "error: archive/tar: invalid tar header"},
      {"zero block, then a header", one + std::string(512, '\0') + header,
       "error: archive/tar: invalid tar header"},
      {"malformed size", one + badSize, "error: archive/tar: invalid tar header"},
      {"negative size", one + tarHeader({.name = "n", .size = -5, .base256Size = true}),
       "error: archive/tar: invalid tar header"},
      {"huge size, no data", one + tarHeader({.name = "h", .size = int64_t{1} << 40}),
       "error: unexpected EOF"},
      {"malformed pax record", TarBuilder().entry({.name = "p", .type = 'x'}, "8 path=a\n").str(),
       "error: archive/tar: invalid tar header"},
      {"pax record without '='", TarBuilder().entry({.name = "p", .type = 'x'}, "9 pathab\n").str(),
       "error: archive/tar: invalid tar header"},
      {"negative pax size", TarBuilder().pax({{"size", "-1"}}).file("f", "").str(),
       "error: archive/tar: invalid tar header"},
      {"pax size not a number", TarBuilder().pax({{"size", "12a"}}).file("f", "").str(),
       "error: archive/tar: invalid tar header"},
      {"pax header over 1 MiB", tarHeader({.name = "p", .type = 'x', .size = 2 << 20}),
       "error: archive/tar: header field too long"},
      {"long name over 1 MiB", tarHeader({.name = "l", .type = 'L', .size = 2 << 20}),
       "error: archive/tar: header field too long"},
      {"pax data cut", tarHeader({.name = "p", .type = 'x', .size = 100}) + "20 path",
       "error: unexpected EOF"},
  };
  for (const Case& c : cases) {
    Lines got = listEntries(c.tar);
    // Only the last line is checked, because the entry "a" comes first in most cases and the walk
    // ends with the error.
    EXPECT_EQ(got.back(), c.want) << c.what;
  }
}

TEST(TarReaderTest, FailureIsFinal) {
  // The header promises 10 bytes and none follow, so the first next() succeeds and the skip in the
  // second fails.
  StringReader source(tarHeader({.name = "a", .size = 10}));
  TarReader reader(source);
  ASSERT_TRUE(reader.next().value());
  // Later calls give the same error again instead of reading on.
  for (int i = 0; i < 2; ++i) {
    auto next = reader.next();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().message(), "unexpected EOF");
  }
}

// Six regions, more than the four slots of an old GNU header; the one at 2047 crosses the 2048
// block boundary, and the file ends in a 995-byte hole after 4005.
const SparseFixture kSparse{.regions = {{100, "first"},
                                        {600, "second"},
                                        {1030, "t"},
                                        {2047, "fourth"},
                                        {3000, "5"},
                                        {4000, "sixth"}},
                            .size = 5000};

TEST(TarReaderTest, ReadsSparseFilesWithZerosInTheHoles) {
  // A region at offset 0 leaves no leading hole, and the second region has length 0.
  const SparseFixture leadingData{.regions = {{0, "data"}, {4, ""}}, .size = 600};
  // With no regions, all 1000 bytes read as zeros.
  const SparseFixture allHole{.regions = {}, .size = 1000};
  for (const SparseFixture* f : {&kSparse, &leadingData, &allHole}) {
    // A plain entry after the sparse one shows that the reader resumes at the right block.
    std::string after = TarBuilder().file("after", "next").end().str();
    Lines want{"dir/frpc S: " + f->content(), "after 0: next", "end"};
    EXPECT_EQ(listEntries(testing::oldGnuSparse("dir/frpc", *f) + after), want);
    // Reading only 7 bytes leaves the rest of the logical content and its stored data for next()
    // to skip.
    EXPECT_EQ(listEntries(testing::oldGnuSparse("dir/frpc", *f) + after, 7).front(),
              "dir/frpc S: " + f->content().substr(0, 7));
    for (const char* version : {"0.0", "0.1", "1.0"}) {
      // Without version records, an empty map does not mark a sparse file.
      if (f == &allHole && version[0] == '0') continue;
      std::string tar = testing::paxSparse(version, "dir/frpc", *f) + after;
      // Pax sparse entries carry a regular type flag, so they are listed as type 0.
      want.front() = "dir/frpc 0: " + f->content();
      EXPECT_EQ(listEntries(tar), want) << version;
      // With 1-byte source reads and 3 bytes read per entry, the entry after the sparse one still
      // starts in the right place.
      EXPECT_EQ(listEntries(tar, 3, 1)[1], "after 0: nex") << version;
    }
  }
}

TEST(TarReaderTest, ReportsDamagedSparseFiles) {
  // Sparse format 0.1 with a logical size of 10; `stored` is the entry's data, which must hold
  // exactly the bytes the map refers to.
  auto paxSparse = [](const std::string& map, const std::string& numBlocks,
                      const std::string& stored) {
    return TarBuilder()
        .pax({{"GNU.sparse.major", "0"},
              {"GNU.sparse.minor", "1"},
              {"GNU.sparse.size", "10"},
              {"GNU.sparse.numblocks", numBlocks},
              {"GNU.sparse.map", map}})
        .file("s", stored)
        .end()
        .str();
  };
  std::string oldInUstar = testing::oldGnuSparse("s", kSparse);
  // Offset 257 holds the 8-byte magic and version; writing ustar, NUL and "00" turns the old GNU
  // header into a POSIX one, which the reader refuses with a sparse area.
  oldInUstar.replace(257, 8,
                     std::string("ustar\0"
                                 "00",
                                 8));
  testing::setChecksum(oldInUstar);
  std::string v1 = testing::paxSparse("1.0", "s", kSparse);
  struct Case {
    const char* what;
    std::string tar;
    std::string want;
  };
  // The first two cases fail only when the data is read, so their error shows up in the entry's
  // line. "5,6" ends at 11, past the size of 10; "5,1,2,1" starts its second region before the
  // first one ends; a count of 2 asks for four numbers but gets two; 1000000000 is over the entry
  // cap. The cut lands 100 bytes into the fourth block.
  const Case cases[] = {
      {"too little stored data", paxSparse("0,10", "1", "abc"),
       "s 0: error: archive/tar: sparse file references non-existent data"},
      {"too much stored data", paxSparse("0,2", "1", "abc"),
       "s 0: error: archive/tar: sparse file contains unreferenced data"},
      {"region beyond the end", paxSparse("5,6", "1", "abcdef"),
       "error: archive/tar: invalid tar header"},
      {"regions out of order", paxSparse("5,1,2,1", "2", "ab"),
       "error: archive/tar: invalid tar header"},
      {"count does not match", paxSparse("0,1", "2", "a"),
       "error: archive/tar: invalid tar header"},
      {"trailing comma", paxSparse("0,1,", "1", "a"), "error: archive/tar: invalid tar header"},
      {"huge count", paxSparse("0,1", "1000000000", "a"),
       "error: archive/tar: sparse map too large"},
      {"old GNU sparse in a ustar header", oldInUstar, "error: archive/tar: invalid tar header"},
      {"1.0 map cut", v1.substr(0, 1536 + 100), "error: unexpected EOF"},
  };
  for (const Case& c : cases) {
    // front() is the sparse entry's line, holding its read error, or the error that stopped the
    // walk at its header.
    EXPECT_EQ(listEntries(c.tar).front(), c.want) << c.what;
  }
}

// Damaged headers, with their checksums made right again so that parsing goes deep, give an
// entry list or a failure, never a crash or a hang.
TEST(TarReaderTest, SurvivesDamagedHeaders) {
  // Two small regions with a long hole between them, used in the three sparse forms below.
  const SparseFixture sparse{.regions = {{3, "abc"}, {900, "def"}}, .size = 1000};
  std::string tar = TarBuilder()
                        .pax({{"path", "long/frpc"}, {"size", "3"}})
                        .file("x", "abc")
                        .gnuLong('L', "gnu/long")
                        .file("y", "def")
                        .raw(testing::oldGnuSparse("s", sparse))
                        .raw(testing::paxSparse("1.0", "t", sparse))
                        .raw(testing::paxSparse("0.1", "u", sparse))
                        .end()
                        .str();
  std::vector<size_t> headers;
  // Each block whose magic field at offset 257 reads "ustar" is taken as a header to damage.
  for (size_t at = 0; at < tar.size(); at += 512) {
    if (tar.compare(at + 257, 5, "ustar") == 0) headers.push_back(at);
  }
  // A fixed seed makes every run damage the same bytes, so a failure repeats.
  uint32_t seed = 1;
  auto random = [&seed](uint32_t below) {
    seed = seed * 1664525 + 1013904223;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = tar;
    size_t header = headers[random(static_cast<uint32_t>(headers.size()))];
    // One to three bytes are changed per round.
    for (uint32_t i = random(3) + 1; i > 0; --i) {
      // Mostly the numeric fields, the type flag and the pax data that follow.
      size_t at = header + (random(2) ? 100 + random(60) : random(1024));
      damaged[at] = "0123456789 \0\x80\xffxSLKg/7"[random(18)];
    }
    // Only the header's checksum is made right again; damage in the following block stays as it
    // is.
    std::string block = damaged.substr(header, 512);
    testing::setChecksum(block);
    damaged.replace(header, 512, block);
    Lines got = listEntries(damaged);
    // Every walk ends with an "end" or error line, so getting here means it finished without a
    // crash or a hang.
    ASSERT_FALSE(got.empty());
  }
}

}  // namespace
}  // namespace zellport
