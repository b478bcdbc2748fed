// Status lines of HTTP answers.
#pragma once

#include <string>
#include <string_view>

namespace zellport {

// The standard reason phrase of an HTTP status code ("Not Found"), or "" for an unknown code.
std::string_view statusPhrase(int code);

struct StatusLine {
  int code = 0;      // 0 when the line is not a status line
  std::string text;  // "404 Not Found"
};

// Reads a status line such as "HTTP/1.1 404 Not Found\r\n": the text is what follows the
// protocol version, without the line end. HTTP/2 and HTTP/3 carry no reason phrase, so there
// the text is the code, a blank and the standard phrase.
StatusLine parseStatusLine(std::string_view line);

}  // namespace zellport
