#include "registryd/listen_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zellport {
namespace {

TEST(ParseListenAddress, Table) {
  struct Case {
    std::string text;
    std::string host;  // empty: an error is expected
    int port;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1:8080", "127.0.0.1", 8080, ""},
           {"localhost:0", "localhost", 0, ""},
           {":9000", "0.0.0.0", 9000, ""},
           {"[::1]:65535", "::1", 65535, ""},
           {"127.0.0.1", "", 0, "invalid listen address \"127.0.0.1\": missing port"},
           {"127.0.0.1:", "", 0, "invalid listen address \"127.0.0.1:\": port must be 0 to 65535"},
           {"h:65536", "", 0, "invalid listen address \"h:65536\": port must be 0 to 65535"},
           {"h:-1", "", 0, "invalid listen address \"h:-1\": port must be 0 to 65535"},
           {"::1:80", "", 0, "invalid listen address \"::1:80\": an IPv6 address needs brackets"},
           {"[::1:80", "", 0, "invalid listen address \"[::1:80\": unbalanced brackets"},
       }) {
    auto r = parseListenAddress(c.text);
    if (c.host.empty()) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->port, c.port);
  }
  EXPECT_EQ((ListenAddress{"::1", 80}.text()), "[::1]:80");
}

}  // namespace
}  // namespace zellport
