// Lexical path handling; nothing here touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zellport {

// The shortest lexically equivalent path: runs of "/" become one, "." elements are dropped,
// an element followed by ".." is dropped with it, ".." directly after the root is dropped, a
// leading ".." of a relative path stays, no trailing "/" remains. "" becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result. All elements empty gives "".
std::string joinPath(std::initializer_list<std::string_view> elements);

}  // namespace zellport
