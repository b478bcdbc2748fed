/*
 * Implements RawServer. The constructor binds a loopback port and hands the listening socket to
 * one thread running serve(), which handles connections one after another. The destructor sets
 * stopping_, and every wait in serve() is a 50 ms poll, so the thread sees the flag quickly and is
 * joined before the listening socket is closed.
 */
#include "tests/support/raw_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace zellport::testing {
namespace {

// Binds a TCP socket to 127.0.0.1 on a free port; returns the fd and sets `port`.
int bindLoopback(int& port) {
  // Binding with port 0 lets the kernel choose a free port, and getsockname reads the chosen one
  // back.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot bind a loopback socket";
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits up to 50 ms for `fd` to become readable.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 50) > 0;
}

}  // namespace

RawServer::RawServer(std::string reply, bool hold, bool readRequest)
    : reply_(std::move(reply)), hold_(hold), readRequest_(readRequest) {
  listenFd_ = bindLoopback(port_);
  // If binding or listening fails, no thread is started and the destructor only closes the socket.
  if (listenFd_ < 0 || listen(listenFd_, 16) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::serve() {
  std::vector<int> open;
  while (!stopping_) {
    if (!readable(listenFd_)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::string request;
    char buf[4096];
    // The request is read until the blank line that ends the headers, or until the peer closes.
    // The body is never read.
    while (readRequest_ && !stopping_ && request.find("\r\n\r\n") == std::string::npos) {
      if (!readable(fd)) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    if (!reply_.empty()) (void)!write(fd, reply_.data(), reply_.size());
    if (hold_) {
      // Held connections are closed only after the loop ends, so clients see them open until the
      // server is destroyed.
      open.push_back(fd);
    } else {
      close(fd);
    }
  }
  for (int fd : open) close(fd);
}

int unusedPort() {
  int port = 0;
  int fd = bindLoopback(port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace zellport::testing
