// The state of one libcurl transfer and the callbacks that fill it. Only the transfer uses
// these.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/http/curl_causes.h"
#include "common/http/curl_transfer.h"

namespace zellport {

using TransferClock = std::chrono::steady_clock;

// What the callbacks learn while curl runs one request.
struct TransferState {
  const TransferRequest* request = nullptr;
  HttpBodyHandler* handler = nullptr;
  CURL* curl = nullptr;
  TransferClock::time_point start;
  HttpResponse response;
  std::string location;
  bool anyHeader = false;              // some answer has begun, so connecting is over
  std::vector<curl_socket_t> sockets;  // open sockets of this transfer
  std::optional<TransferClock::time_point> connectedAt;  // when a TCP connection was seen to stand
  bool headersDone = false;  // the final answer's headers are in; begin() was called
  bool redirect = false;     // stopped at the end of a redirect answer's headers
  bool stopped = false;      // the handler asked to stop reading
  std::optional<Error> handlerError;
  TimeoutKind timedOut = TimeoutKind::kNone;
};

// libcurl callbacks; `userdata` is the TransferState.
size_t headerCallback(char* data, size_t size, size_t count, void* userdata);
size_t writeCallback(char* data, size_t size, size_t count, void* userdata);
int progressCallback(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
int sockoptCallback(void* userdata, curl_socket_t fd, curlsocktype);
int closeSocketCallback(void* userdata, curl_socket_t fd);

// Whether one of the transfer's sockets has a connected peer.
bool anySocketConnected(const TransferState& s);

}  // namespace zellport
