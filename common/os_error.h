// Operating-system failure texts: "open /tmp/x: permission denied".
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// The system's lower-case description of an errno value ("no such file or directory").
std::string errnoText(int err);

// "<op> <path>: <errnoText(err)>", op being "open", "read", "write", "close", "mkdir",
// "chmod", "remove", ...
Error osError(std::string_view op, std::string_view path, int err);

// "rename <from> <to>: <errnoText(err)>".
Error renameError(std::string_view from, std::string_view to, int err);

}  // namespace zellport
