#include "cmd/zellport/launch.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "cmd/zellport/cancellation.h"
#include "cmd/zellport/flags.h"
#include "cmd/zellport/isolated_stage.h"
#include "cmd/zellport/output.h"
#include "cmd/zellport/run_frpc.h"
#include "cmd/zellport/settings_print.h"
#include "provision/frpc_cache.h"
#include "registry/reserve.h"
#include "tunnel/frpc_config.h"
#include "tunnel/hostname.h"

namespace zellport {
namespace {

constexpr int kMaxPort = 65535;

// Removes the configuration file when the run leaves, whichever way; a failed removal cannot
// change the outcome and is ignored.
class ConfigFileGuard {
 public:
  explicit ConfigFileGuard(std::string path) : path_(std::move(path)) {}
  ~ConfigFileGuard() { ::unlink(path_.c_str()); }
  ConfigFileGuard(const ConfigFileGuard&) = delete;
  ConfigFileGuard& operator=(const ConfigFileGuard&) = delete;

 private:
  std::string path_;
};

// The port, the token and the owner, tested in this order.
Result<void> checkSettings(const Options& options) {
  if (options.port < 1 || options.port > kMaxPort) {
    return Error("invalid --port " + std::to_string(options.port));
  }
  if (options.token.empty()) {
    return Error("missing auth token; set ZELLPORT_TOKEN or pass --token");
  }
  if (options.owner.empty() && !options.noReserve) {
    return Error("missing owner; set ZELLPORT_OWNER or pass --owner");
  }
  return ok();
}

}  // namespace

Result<void> run(int argc, char** argv) {
  Result<Options> parsed = parseFlags(argc, argv);
  if (!parsed) return std::move(parsed).error();
  Options options = std::move(parsed).value();

  Result<std::string> base = normalizeBaseDomain(options.domain);
  if (!base) return std::move(base).error();
  options.domain = *base;
  if (options.server.empty()) options.server = *base;
  if (options.registryURL.empty()) options.registryURL = "https://" + *base;

  Result<std::string> hostname = normalizeDomain(options.subdomain, *base);
  if (!hostname) return std::move(hostname).error();
  if (Result<void> checked = checkSettings(options); !checked) return checked;

  std::string frpcPath = options.frpcPath;
  if (frpcPath.empty()) {
    Result<CachedFRPC> cached = findCachedFRPC(options.cacheDir);
    if (!cached) return std::move(cached).error();
    frpcPath = cached->path;
    if (!cached->present) {
      // The download loads libcurl and libcrypto, which stay mapped once loaded: a helper
      // process provisions the program, so that the launcher waits on frpc without them.
      Result<std::string> provisioned =
          runIsolated("provision", [&] { return ensureFRPC(options.cacheDir); });
      if (!provisioned) return std::move(provisioned).error();
      frpcPath = *provisioned;
    }
  }

  Result<std::string> configPath = writeConfig(options, *hostname);
  if (!configPath) return std::move(configPath).error();
  ConfigFileGuard configFile(*configPath);

  if (!options.noReserve) {
    // In a helper process too, for the same reason as the download.
    Result<void> reserved =
        runIsolatedVoid("reserve", [&] { return reserveDomain(*hostname, options); });
    if (!reserved) return reserved;
  }
  if (options.printConfig) writeStdout(settingsLines(options, *hostname, frpcPath));

  // Declared after the file guard, so that the release comes before the file's removal.
  Cancellation cancel;
  if (Result<void> armed = cancel.arm(); !armed) return armed;
  writeStdout(exposingLine(options, *hostname));
  return runFrpc(frpcPath, *configPath, cancel);
}

}  // namespace zellport
