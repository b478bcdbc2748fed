#include "common/os_error.h"

#include <cctype>
#include <cstring>

namespace zellport {

namespace {

// strerror_r comes in two shapes: the GNU one returns the text, the POSIX one fills `buf`.
[[maybe_unused]] const char* strerrorResult(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* strerrorResult(int rc, const char* buf) {
  return rc == 0 ? buf : nullptr;
}

}  // namespace

std::string errnoText(int err) {
  char buf[256] = {};
  const char* found = strerrorResult(strerror_r(err, buf, sizeof buf), buf);
  std::string text = found != nullptr ? found : "unknown error " + std::to_string(err);
  // The C library capitalises its sentences ("No such file or directory"); messages here are
  // lower-case. An initial acronym ("RPC struct is bad") stays as it is.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error osError(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += errnoText(err);
  return Error(std::move(message));
}

Error renameError(std::string_view from, std::string_view to, int err) {
  std::string message = "rename ";
  message += from;
  message += ' ';
  message += to;
  message += ": ";
  message += errnoText(err);
  return Error(std::move(message));
}

}  // namespace zellport
