// A TCP server on 127.0.0.1 that answers every connection with fixed bytes, for the answers a
// well-behaved HTTP server never gives: silence, a TLS port that never shakes hands, a body cut
// short, a stall in the middle of a body.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace zellport::testing {

class RawServer {
 public:
  // For each connection: when `readRequest`, read up to the end of the request headers; write
  // `reply`; then keep the connection open until the server stops when `hold`, else close it.
  RawServer(std::string reply, bool hold, bool readRequest = true);
  ~RawServer();  // stops and closes every connection
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;  // "http://127.0.0.1:<port>" + path
  int connections() const { return connections_; }      // accepted so far

 private:
  void serve();

  std::string reply_;
  bool hold_;
  bool readRequest_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (it was bound and released).
int unusedPort();

}  // namespace zellport::testing
