// The registry's HTTP(S) server: routes requests to the reservation API and the frps plugin.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "registryd/listen_address.h"
#include "registryd/registry_api.h"

namespace httplib {
class Server;
}

namespace zellport {

inline constexpr size_t kDefaultMaxBodyBytes = 64 * 1024;
inline constexpr const char* kDefaultPluginPath = "/frps-plugin";

struct ServerOptions {
  ListenAddress listen{"127.0.0.1", 8080};
  std::string certFile;  // with keyFile: serve HTTPS
  std::string keyFile;
  std::string pluginPath = kDefaultPluginPath;
  size_t maxBodyBytes = kDefaultMaxBodyBytes;  // larger bodies get 413
  std::chrono::seconds readTimeout{10};
  std::chrono::seconds writeTimeout{10};
};

class RegistryServer {
 public:
  using Log = std::function<void(const std::string&)>;

  // Binds the listening socket. Fails with "listen HOST:PORT: REASON" (e.g. "address already in
  // use") or, for HTTPS, "load certificate CERT and key KEY: REASON".
  static Result<std::unique_ptr<RegistryServer>> bind(const ServerOptions& options,
                                                      RegistryContext ctx, Log log);
  ~RegistryServer();

  int port() const { return port_; }
  // "http://127.0.0.1:8080" (the bound port, "https" with TLS).
  std::string url() const;

  // Serves until stop() is called; fails when the server cannot run at all.
  Result<void> serve();
  // Makes serve() return; safe from any thread.
  void stop();

 private:
  RegistryServer() = default;
  void route();

  ServerOptions options_;
  RegistryContext ctx_;
  Log log_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
  int listenFd_ = -1;  // the bound socket, owned by http_
};

}  // namespace zellport
