#include "registryd/http_server.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/quote.h"
#include "registryd/frps_plugin.h"

namespace zellport {
namespace {

// Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second server share the
// port silently instead of failing with "address already in use".
void socketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why binding `addr` fails, found by trying it once more directly.
std::string bindFailure(const ListenAddress& addr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string port = std::to_string(addr.port);
  int rc = ::getaddrinfo(addr.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    std::string text = gai_strerror(rc);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  std::string reason = "cannot listen";
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) {
    reason = errnoText(errno);
  } else {
    socketOptions(fd);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
      reason = errnoText(errno);
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return reason;
}

// The request path as the log shows it: quoted when it holds anything but printable ASCII,
// so a request cannot forge log lines.
std::string loggable(const std::string& path) {
  for (char c : path) {
    if (c < 0x21 || c > 0x7e) return quote(path);
  }
  return path;
}

void apply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  if (!reply.contentType.empty()) res.set_content(reply.body, reply.contentType.c_str());
  if (reply.status == 401) res.set_header("WWW-Authenticate", "Bearer");
}

std::string statusText(int status, size_t maxBody) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "request body is larger than " + std::to_string(maxBody) + " bytes";
    case 414:
      return "request uri too long";
    default:
      return "http status " + std::to_string(status);
  }
}

}  // namespace

RegistryServer::~RegistryServer() = default;

Result<std::unique_ptr<RegistryServer>> RegistryServer::bind(const ServerOptions& options,
                                                             RegistryContext ctx, Log log) {
  std::unique_ptr<RegistryServer> s(new RegistryServer());
  s->options_ = options;
  s->ctx_ = std::move(ctx);
  s->log_ = std::move(log);
  if (!options.certFile.empty() || !options.keyFile.empty()) {
    for (const std::string& path : {options.certFile, options.keyFile}) {
      if (::access(path.c_str(), R_OK) != 0) return osError("open", path, errno);
    }
    auto tls =
        std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!tls->is_valid()) {
      return Error("load certificate " + options.certFile + " and key " + options.keyFile +
                   ": not a valid PEM certificate chain and matching private key");
    }
    s->http_ = std::move(tls);
  } else {
    s->http_ = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *s->http_;
  RegistryServer* self = s.get();
  http.set_socket_options([self](socket_t sock) {
    socketOptions(sock);
    self->listenFd_ = sock;
  });
  // Answers go out at once: with Nagle's algorithm, the body of an answer on a kept-alive
  // connection (frps's plugin calls) waits for the peer's delayed ACK of the head, tens of
  // milliseconds each.
  http.set_tcp_nodelay(true);
  http.set_payload_max_length(options.maxBodyBytes);
  http.set_read_timeout(options.readTimeout);
  http.set_write_timeout(options.writeTimeout);
  http.set_keep_alive_timeout(5);
  s->route();

  const ListenAddress& addr = options.listen;
  if (addr.port == 0) {
    s->port_ = http.bind_to_any_port(addr.host);
    if (s->port_ < 0) return Error("listen " + addr.text() + ": " + bindFailure(addr));
  } else {
    if (!http.bind_to_port(addr.host, addr.port)) {
      return Error("listen " + addr.text() + ": " + bindFailure(addr));
    }
    s->port_ = addr.port;
  }
  // The library listens with a backlog of 5: clients connecting in a burst would find the
  // queue full and wait a second for their handshake to be retried, and some give up. Listening
  // again on the bound socket only raises the backlog.
  if (s->listenFd_ >= 0) ::listen(s->listenFd_, SOMAXCONN);
  return s;
}

void RegistryServer::route() {
  httplib::Server& http = *http_;
  auto note = [this](const Reply& r) {
    if (!r.logNote.empty() && log_) log_(r.logNote);
  };
  http.Post("/v1/reservations", [this, note](const httplib::Request& req, httplib::Response& res) {
    Reply r = handleReserve(ctx_, req.get_header_value("Authorization"), req.body);
    note(r);
    apply(r, res);
  });
  http.Delete(R"(/v1/reservations/([^/]+))", [this, note](const httplib::Request& req,
                                                          httplib::Response& res) {
    Reply r = handleRelease(ctx_, req.get_header_value("Authorization"), req.matches[1].str());
    note(r);
    apply(r, res);
  });
  http.Get("/healthz",
           [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", kText); });
  http.Post(options_.pluginPath, [this, note](const httplib::Request& req, httplib::Response& res) {
    Reply r = handleFrpsPlugin(ctx_, req.get_param_value("op"), req.body);
    note(r);
    apply(r, res);
  });
  size_t maxBody = options_.maxBodyBytes;
  http.set_error_handler([maxBody](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(statusText(res.status, maxBody) + "\n", kText);
  });
  http.set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        if (log_) log_("internal error serving " + req.method + " " + loggable(req.path));
        res.status = 500;
        res.set_content("internal error\n", kText);
      });
  http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (log_) log_(req.method + " " + loggable(req.path) + " " + std::to_string(res.status));
  });
}

std::string RegistryServer::url() const {
  ListenAddress shown{options_.listen.host, port_};
  bool tls = !options_.certFile.empty();
  return std::string(tls ? "https://" : "http://") + shown.text();
}

Result<void> RegistryServer::serve() {
  if (!http_->listen_after_bind())
    return Error("serve " + url() + ": server stopped with an error");
  return ok();
}

void RegistryServer::stop() {
  http_->stop();
}

}  // namespace zellport
