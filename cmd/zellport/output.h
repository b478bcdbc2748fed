// Writing the launcher's lines straight to its standard output and standard error.
#pragma once

#include <string_view>

namespace zellport {

// Writes all of `text` to descriptor 1 at once, before returning, so that the line is out
// before frpc starts writing to the same descriptor. A failed write is ignored.
void writeStdout(std::string_view text);

// The same for descriptor 2.
void writeStderr(std::string_view text);

}  // namespace zellport
