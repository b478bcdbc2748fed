/*
 * Tests GzipReader on members built by gzipMember(), through gunzip(). gunzip() takes the source
 * read size and the output buffer size as parameters. Varying both moves header, deflate and
 * trailer parsing across buffer refills. The damage cases check the exact failure text, with whole
 * input and with input byte by byte.
 */
#include "provision/gzip_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "provision/archive_test_util.h"

namespace zellport {
namespace {

using testing::gzipMember;
using testing::readAll;
using testing::StringReader;

// Decompresses `compressed` whole, or gives "error: <text>" for a failure at any point.
std::string gunzip(const std::string& compressed, size_t chunk = SIZE_MAX, size_t buffer = 4096) {
  // A chunk of 1 feeds the input byte by byte; buffer is the read size readAll uses.
  StringReader source(compressed, chunk);
  auto reader = GzipReader::open(source);
  // Failures in open() get the same "error: " prefix that readAll gives to later failures.
  if (!reader) return "error: " + reader.error().message();
  return readAll(**reader, buffer);
}

std::string sampleText() {
  std::string text;
  // The multiplier and modulus vary the numbers, e.g. i = 2 gives 15838 % 10007 = 5831, giving
  // roughly 200 KB of text that spans many buffers.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

TEST(GzipReaderTest, ReadsOneMemberWhateverTheReadSizes) {
  std::string text = sampleText();
  std::string gz = gzipMember(text);
  EXPECT_EQ(gunzip(gz), text);
  // One-byte source reads and one-byte output reads cross every boundary between header, deflate
  // data and trailer.
  EXPECT_EQ(gunzip(gz, 1, 1), text);
  // Input 7 bytes at a time, with an output buffer larger than the whole text.
  EXPECT_EQ(gunzip(gz, 7, 100000), text);
  // An empty member still has a header, deflate end and trailer, and reads as nothing.
  EXPECT_EQ(gunzip(gzipMember("")), "");
}

TEST(GzipReaderTest, ReadsMembersOneAfterAnotherAsOneStream) {
  std::string text = sampleText();
  std::string first = text.substr(0, 12345);
  std::string second = text.substr(12345);
  EXPECT_EQ(gunzip(gzipMember(first) + gzipMember(second)), text);
  // An empty member in the middle must not end the stream early; reading goes on to the next
  // header.
  EXPECT_EQ(gunzip(gzipMember(first) + gzipMember("") + gzipMember(second), 3), text);
}

TEST(GzipReaderTest, SkipsOptionalHeaderFields) {
  std::string extra("ab\x04\x00wxyz", 8);  // one subfield: id "ab", 4 bytes
  std::string name = "frp.tar";
  std::string comment = "a comment";
  gz_header header{};
  header.extra = reinterpret_cast<Bytef*>(extra.data());
  header.extra_len = static_cast<uInt>(extra.size());
  header.name = reinterpret_cast<Bytef*>(name.data());
  header.comment = reinterpret_cast<Bytef*>(comment.data());
  header.hcrc = 1;
  std::string gz = gzipMember("payload", &header);
  EXPECT_EQ(gunzip(gz), "payload");
  // Two members with the same optional fields, read 2 bytes at a time, so skipping the fields
  // crosses refills.
  EXPECT_EQ(gunzip(gz + gzipMember(" two", &header), 2), "payload two");

  // The header checksum covers the optional fields.
  size_t at = gz.find("frp.tar");
  ASSERT_NE(at, std::string::npos);
  // One name byte changes after the header CRC was stored, so the stored value no longer matches.
  gz[at] = 'F';
  EXPECT_EQ(gunzip(gz), "error: gzip: invalid header");
}

TEST(GzipReaderTest, ReportsDamage) {
  const std::string good = gzipMember(sampleText());
  auto with = [&](size_t index, char value) {
    std::string changed = good;
    changed[index] = value;
    return changed;
  };
  // Counted from the end: the trailer's CRC-32 occupies 8 to 5 bytes from the end and the length
  // occupies 4 to 1.
  auto trailerByte = [&](size_t fromEnd) { return good.size() - fromEnd; };
  struct Case {
    const char* what;
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      {"empty", "", "error: EOF"},
      {"shorter than a header", good.substr(0, 9), "error: unexpected EOF"},
      {"a text page", "<html><body>Not Found</body></html>\n", "error: gzip: invalid header"},
      {"wrong magic", with(1, '\x8c'), "error: gzip: invalid header"},
      {"method not deflate", with(2, 7), "error: gzip: invalid header"},
      {"cut in the deflate data", good.substr(0, good.size() / 2), "error: unexpected EOF"},
      {"cut in the trailer", good.substr(0, good.size() - 3), "error: unexpected EOF"},
      {"cut before the trailer", good.substr(0, good.size() - 8), "error: unexpected EOF"},
      {"wrong CRC-32", with(trailerByte(8), static_cast<char>(good[trailerByte(8)] ^ 1)),
       "error: gzip: invalid checksum"},
      {"wrong length", with(trailerByte(1), static_cast<char>(good[trailerByte(1)] ^ 1)),
       "error: gzip: invalid checksum"},
      {"second member cut in its header", good + good.substr(0, 5), "error: unexpected EOF"},
      {"second member cut in its data", good + good.substr(0, 40), "error: unexpected EOF"},
      {"garbage after a member", good + "garbage!!!", "error: gzip: invalid header"},
      // A final block of the reserved type 3 is invalid at the first byte after the header.
      {"corrupt deflate data", good.substr(0, 10) + "\x07" + std::string(20, '\0'),
       "error: flate: corrupt input before offset 11"},
  };
  for (const Case& c : cases) {
    // The same failure text must appear whatever the input chunking.
    EXPECT_EQ(gunzip(c.data), c.want) << c.what;
    EXPECT_EQ(gunzip(c.data, 1, 64), c.want) << c.what << ", input byte by byte";
  }
}

TEST(GzipReaderTest, CorruptionOffsetCountsFromTheStartOfTheInput) {
  std::string first = gzipMember("first member");
  // A valid member followed by a corrupt one, so the reported offset is first.size() + 11.
  std::string corrupt = first + first.substr(0, 10) + "\x07" + std::string(20, '\0');
  EXPECT_EQ(gunzip(corrupt),
            "error: flate: corrupt input before offset " + std::to_string(first.size() + 11));
}

TEST(GzipReaderTest, FailureIsFinal) {
  // The member is cut after its header, so open() succeeds and reading fails.
  StringReader source(gzipMember("abc").substr(0, 15));
  auto reader = GzipReader::open(source);
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(**reader), "error: unexpected EOF");
  char buf[16];
  // Another read after the failure returns the stored error again.
  auto again = (*reader)->read(buf, sizeof buf);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "unexpected EOF");
}

TEST(GzipReaderTest, PassesTheSourceFailureOn) {
  std::string gz = gzipMember(sampleText());
  // The source's own failure text must reach the caller unchanged, with no reader prefix added.
  StringReader source(gz.substr(0, 100), SIZE_MAX, "read /x.tar.gz: input/output error");
  auto reader = GzipReader::open(source);
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(**reader), "error: read /x.tar.gz: input/output error");
}

}  // namespace
}  // namespace zellport
