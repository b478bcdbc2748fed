/*
 * Checks sha256File against fixed digests and its error for a missing file. It also checks the
 * length and character rules of parseSha256Hex and whether verifyArchiveDigest keeps or removes
 * the archive.
 */
#include "provision/digest.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::TempDir;

TEST(Sha256File, MatchesKnownDigests) {
  TempDir tmp;
  struct Case {
    std::string content;
    std::string hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Larger than the read buffer, so the digest runs over several reads.
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The same file name is rewritten for each case, so each digest covers only that case's content.
  for (const auto& c : cases) {
    testing::writeFile(tmp.sub("f"), c.content);
    // For the last case, 1000000 bytes at 65536 per read take 16 reads with data and one more that
    // returns zero.
    auto digest = sha256File(tmp.sub("f"));
    ASSERT_TRUE(digest) << digest.error().message();
    EXPECT_EQ(sha256Hex(*digest), c.hex);
  }
}

TEST(Sha256File, ReportsAMissingFile) {
  TempDir tmp;
  auto digest = sha256File(tmp.sub("missing"));
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().message(), "open " + tmp.sub("missing") + ": no such file or directory");
}

TEST(ParseSha256Hex, AcceptsOnly64HexDigits) {
  const std::string good = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  auto digest = parseSha256Hex(good);
  ASSERT_TRUE(digest);
  // Upper-case input comes back as lower-case digits, so the round trip normalises case.
  EXPECT_EQ(sha256Hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Rejected in turn: empty, 63 digits, 65 digits, a non-hex letter, and a leading space in place
  // of a digit.
  for (const std::string& bad :
       {std::string(""), good.substr(1), good + "0", "g" + good.substr(1), " " + good.substr(1)}) {
    EXPECT_FALSE(parseSha256Hex(bad)) << bad;
  }
}

TEST(VerifyArchiveDigest, KeepsAMatchingArchiveAndRemovesAnotherOne) {
  TempDir tmp;
  const std::string archive = tmp.sub("frp.tar.gz");
  const auto abc =
      *parseSha256Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing::writeFile(archive, "abc");
  EXPECT_TRUE(verifyArchiveDigest(archive, abc));
  EXPECT_TRUE(testing::pathExists(archive));

  // Changing the last byte gives another digest, so the mismatch deletes the file and the message
  // names both digests in lower case.
  testing::writeFile(archive, "abd");
  auto verified = verifyArchiveDigest(archive, abc);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message(),
            "archive " + archive +
                " does not match its expected SHA-256 digest (got "
                "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9, want "
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad); removed it");
  EXPECT_FALSE(testing::pathExists(archive));
}

}  // namespace
}  // namespace zellport
