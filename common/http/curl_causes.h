// The causes given for failed transfers, in the client's own words.
#pragma once

#include <string>

#include "common/http/url.h"

namespace zellport {

enum class TimeoutKind { kNone, kOverall, kConnect, kTlsHandshake };

struct CurlFailure {
  int code = 0;        // the CURLcode of the transfer
  std::string detail;  // curl's error buffer, possibly empty
  TimeoutKind timeout = TimeoutKind::kNone;
  int osErrno = 0;
};

// The cause of a failure before any answer arrived, e.g. "lookup example.test: no such host",
// "dial tcp 127.0.0.1:1: connect: connection refused" or
// "context deadline exceeded (Client.Timeout exceeded while awaiting headers)".
std::string transportCause(const CurlFailure& failure, const ParsedUrl& url, bool viaProxy);

// The cause of a failure while reading an answer's body: "unexpected EOF" when the connection
// broke, the time limit's text, or curl's own description.
std::string bodyCause(const CurlFailure& failure);

}  // namespace zellport
