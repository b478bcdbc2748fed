/*
 * Serves scripted HTTP replies from one background thread that accepts connections on a loopback
 * port and handles them one at a time. The constructor binds to port 0 so the kernel picks a free
 * port, reads that port back, then starts serve(); handle() reads one request, records its head,
 * writes script_.first and, when holding, blocks until release() or destruction before writing
 * afterRelease. mu_ guards requests_, firstSent_, released_ and stopping_, and every change is
 * followed by a notify on changed_, which wakes both the test's waits and a held connection.
 * Because connections are served serially, a held connection delays accepting the next one.
 */
#include "tests/faults/fault_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zellport::testing {
namespace {

// How often the serving thread looks whether the test has ended.
constexpr int kPollMillis = 20;

bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a write to a peer that has closed fail with EPIPE instead of raising
    // SIGPIPE in the test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero return or any error other than EINTR gives up, and the caller counts the script as
    // not sent.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The value of a Content-Length header in `head`, or 0.
size_t contentLength(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Searching with the leading "\r\n" matches only a header at the start of a line, never the
  // status line; 17 is the length of "\r\ncontent-length:", and strtoul skips the spaces after it.
  // A missing or unreadable value gives 0, so no body is awaited.
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

std::string httpHead(const std::string& statusLine, size_t length) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

std::string httpAnswer(const std::string& statusLine, const std::string& body) {
  return httpHead(statusLine, body.size()) + body;
}

FaultServer::FaultServer(std::string first, bool hold, std::string afterRelease)
    : script_(std::move(first), hold, std::move(afterRelease)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // On any failure port_ stays 0 and no thread starts, so the destructor only closes the socket.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FaultServer::~FaultServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // serve(), readRequest() and holdUntilReleased() all check stopping_ under mu_; the notify
    // wakes a held connection, and the poll loops see it within kPollMillis, so join() returns
    // soon after.
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::string FaultServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool FaultServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool FaultServer::waitForFirstSent(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return firstSent_; });
}

std::vector<std::string> FaultServer::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FaultServer::release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  changed_.notify_all();
}

void FaultServer::serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    pollfd p{listenFd_, POLLIN, 0};
    // A timeout or error loops back to the stopping_ check instead of blocking in accept4.
    if (::poll(&p, 1, kPollMillis) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void FaultServer::handle(int fd) {
  std::string head;
  // A request cut off or abandoned is not recorded; the connection is just closed.
  if (!readRequest(fd, head)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(head);
  }
  changed_.notify_all();
  bool sent = sendAll(fd, script_.first);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Once true this stays true, so a failed send on a later connection cannot clear it.
    firstSent_ = firstSent_ || sent;
  }
  changed_.notify_all();
  // Without hold, returning closes the connection right after first, which is how a short first
  // cuts an answer off.
  if (!sent || !script_.hold) return;
  // released_ is never reset, so every later held connection goes on at once.
  if (holdUntilReleased()) sendAll(fd, script_.afterRelease);
}

// Reads the request head and as much body as it announces. False when the peer goes away or
// the test ends first.
bool FaultServer::readRequest(int fd, std::string& head) {
  std::string data;
  size_t need = std::string::npos;
  char buf[4096];
  // need stays npos until the blank line arrives; with a 100-byte head announcing Content-Length
  // 5, need becomes 105 and reading stops at 105 bytes or more, whatever follows is dropped.
  while (need == std::string::npos || data.size() < need) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return false;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMillis) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    size_t end = data.find("\r\n\r\n");
    // Only the first blank line sets the head; a "\r\n\r\n" inside the body is ignored.
    if (need == std::string::npos && end != std::string::npos) {
      head = data.substr(0, end + 4);
      need = end + 4 + contentLength(head);
    }
  }
  return true;
}

// True when released, false when the test ends first.
bool FaultServer::holdUntilReleased() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return released_ || stopping_; });
  // stopping_ wins, so a destructor running after release() still sends nothing more.
  return released_ && !stopping_;
}

}  // namespace zellport::testing
