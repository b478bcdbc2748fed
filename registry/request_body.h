// The JSON body of a reservation request.
#pragma once

#include <string>
#include <string_view>

namespace zellport {

// Appends `text` as a JSON string: '"' and '\' escaped with a backslash; \b \f \n \r \t; other
// characters below U+0020 as \u00XX (lower-case hex); '<', '>' and '&' as \u003c, \u003e and
// \u0026 (the body may end up inside HTML); U+2028 and U+2029 as \u2028 and \u2029 (they end
// lines in JavaScript); each byte that is not part of valid UTF-8 as \ufffd; everything else,
// U+007F included, as its UTF-8 bytes.
void appendJsonString(std::string& out, std::string_view text);

// {"domain":...,"duration":...,"owner":...} with no white space and no final line break.
std::string reservationBody(std::string_view domain, std::string_view duration,
                            std::string_view owner);

}  // namespace zellport
