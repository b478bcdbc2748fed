// The quoted form of a text, as it appears in messages and in the frpc configuration file.
#pragma once

#include <string>
#include <string_view>

namespace zellport {

// Returns `text` enclosed in double quotes. Read as UTF-8: '"' and '\' get a backslash in
// front; printable characters (Unicode 15.0 letters, marks, numbers, punctuation, symbols, and
// the ASCII space) are written unchanged; \a \b \f \n \r \t \v for those controls; other
// characters below U+0020 and U+007F as \xHH; other non-printable characters as \uHHHH below
// U+10000, else \UHHHHHHHH; each byte that is not part of valid UTF-8 as \xHH. Hex digits are
// lower-case.
std::string quote(std::string_view text);

}  // namespace zellport
