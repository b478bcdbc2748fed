// The frp release the launcher provisions, and how frp names its archive for this platform.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// The frp release: "0.54.0" in archive names, "v0.54.0" in URLs and cache paths.
inline constexpr std::string_view frpVersion = "0.54.0";

// The operating-system and processor names frp uses for this build's target, such as
// "linux_amd64" or "linux_arm". Fails on a target frp publishes no Linux archive for.
Result<std::string> frpPlatform();

// "frp_0.54.0_<platform>.tar.gz".
std::string frpArchiveName(std::string_view platform);

}  // namespace zellport
