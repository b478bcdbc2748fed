// A TCP server on 127.0.0.1 that answers every HTTP request with a fixed script of raw bytes,
// for peers that break off or stall at a chosen moment: close before answering, cut a body
// short, or hold the connection open until the test lets it go on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zellport::testing {

struct FaultScript {
  FaultScript(std::string first, bool hold = false, std::string afterRelease = "")
      : first(std::move(first)), hold(hold), afterRelease(std::move(afterRelease)) {}

  std::string first;         // written once the request (head and body) has arrived
  bool hold;                 // then keep the connection open until release() or the end
  std::string afterRelease;  // written after release(); the connection is then closed
};

class FaultServer {
 public:
  // Answers every request with `first`; with `hold`, keeps the connection open afterwards until
  // release() (then writes `afterRelease`) or the end.
  explicit FaultServer(std::string first, bool hold = false, std::string afterRelease = "");
  ~FaultServer();  // closes every connection and stops
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;

  // Waits until `count` requests have arrived; false after `timeout`.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the script's first part has been sent on some connection.
  bool waitForFirstSent(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The request heads received so far ("GET http://host/path HTTP/1.1\r\n...").
  std::vector<std::string> requests();
  // Lets a held connection go on with afterRelease.
  void release();

 private:
  void serve();
  void handle(int fd);
  bool readRequest(int fd, std::string& head);
  bool holdUntilReleased();

  FaultScript script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;
  bool firstSent_ = false;
  bool released_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A complete HTTP/1.1 answer with a Content-Length.
std::string httpAnswer(const std::string& statusLine, const std::string& body);
// Only the head of an answer announcing `length` bytes of body.
std::string httpHead(const std::string& statusLine, size_t length);

}  // namespace zellport::testing
