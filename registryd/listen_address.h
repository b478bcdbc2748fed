// The address the registry listens on: "HOST:PORT", "[IPV6]:PORT" or ":PORT" (all interfaces).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

struct ListenAddress {
  std::string host;  // without brackets; "0.0.0.0" for ":PORT"
  int port = 0;      // 0 picks a free port

  // "127.0.0.1:8080", "[::1]:8080".
  std::string text() const;
};

// Fails with "invalid listen address %q: REASON".
Result<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace zellport
