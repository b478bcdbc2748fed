// The usage text of the launcher.
#pragma once

#include <string>
#include <string_view>

#include "common/options.h"

namespace zellport {

// "Usage of <program>:" and two lines per option in byte order of the names: "  -name word"
// and "    \t" with the help text and, unless it is the zero text of its kind, the default
// taken from `defaults`. The token's default is never shown.
std::string usageText(std::string_view program, const Options& defaults);

}  // namespace zellport
