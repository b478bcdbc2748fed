// An httplib server for one test, plain or TLS, listening on 127.0.0.1 on a free port and
// served from a background thread; it stops when the object goes away. Register the handlers
// on server() before start(). Header-only, so that only tests that use it link cpp-httplib.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/tls_ca.h"

namespace zellport::testing {

class LocalServer {
 public:
  LocalServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}
  explicit LocalServer(const TestCertificates& certs)
      : server_(
            std::make_unique<httplib::SSLServer>(certs.certFile.c_str(), certs.keyFile.c_str())),
        scheme_("https") {}
  ~LocalServer() { stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }

  // Binds and starts serving; connections are accepted from here on.
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the server runs, so wait for that.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https), followed by `path`.
  std::string url(const std::string& path = "") const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The same server named "localhost", a different host for credentials.
  std::string localhostUrl(const std::string& path = "") const {
    return scheme_ + "://localhost:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zellport::testing
