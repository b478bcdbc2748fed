// ASCII letter-case helpers for protocol texts (header names, schemes, host names).
#pragma once

#include <string>
#include <string_view>

namespace zellport {

inline char lowerAsciiChar(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAsciiChar(c);
  return out;
}

inline bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAsciiChar(a[i]) != lowerAsciiChar(b[i])) return false;
  }
  return true;
}

}  // namespace zellport
