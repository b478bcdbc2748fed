/*
 * Feeds a digest in two pieces, "a" and then "bc", and compares the hex result with a fixed value,
 * so split updates must give the digest of the joined bytes.
 */
#include "provision/sha256_stream.h"

#include <gtest/gtest.h>

#include "provision/digest.h"

namespace zellport {
namespace {

TEST(Sha256Stream, DigestsPiecesLikeTheWhole) {
  auto sha = Sha256Stream::start();
  ASSERT_TRUE(sha) << sha.error().message();
  ASSERT_TRUE(sha->update("a", 1));
  ASSERT_TRUE(sha->update("bc", 2));
  auto digest = sha->finish();
  ASSERT_TRUE(digest) << digest.error().message();
  EXPECT_EQ(sha256Hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace zellport
