// Refusing request headers that could change the request they are sent with.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zellport {

// The reason to refuse `headers`, or nothing when all may be sent. A name must be a non-empty
// HTTP token; a value must hold no control character (a byte below 0x20 other than the tab, or
// 0x7f), so that CR or LF can never start a header or a request of their own.
// The reason reads `net/http: invalid header field value for "Authorization"` (or "name").
std::optional<std::string> invalidHeader(
    const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace zellport
