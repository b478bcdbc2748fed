/*
 * Checks frpPlatform against the compile target's processor and checks the file names
 * frpArchiveName assembles.
 */
#include "provision/platform.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

TEST(FrpPlatform, NamesThisTargetAsFrpNamesItsArchives) {
  auto platform = frpPlatform();
  ASSERT_TRUE(platform) << platform.error().message();
#if defined(__x86_64__)
  EXPECT_EQ(*platform, "linux_amd64");
#elif defined(__aarch64__)
  EXPECT_EQ(*platform, "linux_arm64");
#elif defined(__arm__)
  EXPECT_EQ(*platform, "linux_arm");
#elif defined(__i386__)
  EXPECT_EQ(*platform, "linux_386");
#else
  // On other targets only the "linux_" prefix is checked; rfind from position 0 returns 0 only on
  // a prefix match.
  EXPECT_EQ(platform->rfind("linux_", 0), 0u) << *platform;
#endif
}

TEST(FrpArchiveName, CarriesVersionPlatformAndType) {
  EXPECT_EQ(frpArchiveName("linux_arm"), "frp_0.54.0_linux_arm.tar.gz");
  EXPECT_EQ(frpArchiveName("linux_mips64le"), "frp_0.54.0_linux_mips64le.tar.gz");
}

}  // namespace
}  // namespace zellport
