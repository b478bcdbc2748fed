// zellport-registry: the reservation registry that zellport asks before opening a tunnel.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cmd/zellport-registry/options.h"
#include "common/build_config.h"
#include "registryd/http_server.h"
#include "registryd/reservation_store.h"
#include "registryd/token_file.h"

namespace {

// Log sink handed to TokenFile::open and RegistryServer::bind; each message becomes one stderr
// line prefixed with the program name, flushed at once.
void logLine(const std::string& line) {
  std::fprintf(stderr, "zellport-registry: %s\n", line.c_str());
  std::fflush(stderr);
}

// Returns `status` unchanged, so callers can write "return fail(message, 1)".
int fail(const std::string& message, int status) {
  std::fprintf(stderr, "zellport-registry: %s\n", message.c_str());
  return status;
}

// A set but empty ZELLPORT_DOMAIN counts as unset and falls back to the built-in default.
std::string defaultDomain() {
  const char* env = std::getenv("ZELLPORT_DOMAIN");
  if (env != nullptr && *env != '\0') return env;
  return std::string(zellport::build::defaultBaseDomain());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zellport;
  std::string domain = defaultDomain();
  // The same default feeds both parsing and the help text, so usage shows what --domain would
  // become.
  auto opts = parseRegistryOptions(std::vector<std::string>(argv + 1, argv + argc), domain);
  if (!opts) {
    fail(opts.error().message(), 2);
    std::fprintf(stderr, "Run 'zellport-registry --help' for usage.\n");
    return 2;
  }
  if (opts->help) {
    std::fputs(registryUsage(domain).c_str(), stdout);
    return 0;
  }

  // Blocked before any thread starts, so only the watcher below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Ignored so that writing to a closed client connection fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  auto tokens = TokenFile::open(opts->tokensFile, logLine);
  if (!tokens) return fail(tokens.error().message(), 1);
  auto store = openReservationStore(opts->db);
  if (!store) return fail(store.error().message(), 1);

  // ctx holds raw pointers from tokens and store; server is declared after them, so it is
  // destroyed first and never outlives them.
  RegistryContext ctx{opts->domain, opts->maxDuration, tokens->get(), store->get(), systemNow};
  ServerOptions serverOptions;
  serverOptions.listen = opts->listen;
  serverOptions.certFile = opts->certFile;
  serverOptions.keyFile = opts->keyFile;
  serverOptions.pluginPath = opts->pluginPath;
  auto server = RegistryServer::bind(serverOptions, ctx, logLine);
  if (!server) return fail(server.error().message(), 1);

  std::printf("zellport-registry: reserving names under %s, listening on %s\n",
              opts->domain.c_str(), (*server)->url().c_str());
  std::fflush(stdout);

  // sigwait returns on the first SIGINT or SIGTERM; stop() then makes serve() below return.
  std::thread watcher([&stopSignals, &server] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    (*server)->stop();
  });
  auto served = (*server)->serve();
  // The watcher may still wait for a signal: send it one, so it can be joined.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  // The serve error is reported only after the join, because a std::thread still joinable at
  // destruction would terminate the process.
  if (!served) return fail(served.error().message(), 1);
  return 0;
}
