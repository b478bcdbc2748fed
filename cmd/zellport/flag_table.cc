/*
 * Holds the launcher's option table and the starting Options record. Each entry ties a dash-less
 * name to an Options member pointer whose type decides the option's kind; the short names "s" and
 * "p" point at the same members as "subdomain" and "port", so either form sets one field. findFlag
 * searches the table linearly for an exact match, and defaultOptions builds the record that the
 * command line then overrides.
 */
#include "cmd/zellport/flag_table.h"

#include <array>

#include "common/build_config.h"

namespace zellport {
namespace {

constexpr Duration kDefaultDuration = kHour;
constexpr int32_t kDefaultServerPort = 7000;
constexpr std::string_view kDefaultLocalHost = "127.0.0.1";

// The array size must equal the number of entries; only the token entry passes false, keeping its
// default out of the usage text.
const std::array<FlagDefinition, 16> kFlags = {{
    {"subdomain", &Options::subdomain,
     "subdomain label or full hostname under the configured domain"},
    {"s", &Options::subdomain, "shorthand for --subdomain"},
    {"port", &Options::port, "local HTTP port to expose"},
    {"p", &Options::port, "shorthand for --port"},
    {"local-host", &Options::localHost, "local HTTP host or IP"},
    {"domain", &Options::domain, "base tunnel domain; defaults to ZELLPORT_DOMAIN"},
    {"server", &Options::server, "frps server host; defaults to the configured domain"},
    {"server-port", &Options::serverPort, "frps server port"},
    {"token", &Options::token, "frp auth token; defaults to ZELLPORT_TOKEN", false},
    {"frpc", &Options::frpcPath, "path to an existing frpc binary"},
    {"cache-dir", &Options::cacheDir, "directory for downloaded frpc binaries"},
    {"owner", &Options::owner, "reservation owner; defaults to ZELLPORT_OWNER"},
    {"registry-url", &Options::registryURL,
     "reservation registry base URL; defaults to https://<domain>"},
    {"duration", &Options::duration, "requested reservation duration"},
    {"no-reserve", &Options::noReserve,
     "skip registry reservation; intended for local development only"},
    {"print-config", &Options::printConfig, "print resolved settings before connecting"},
}};

}  // namespace

std::span<const FlagDefinition> flagDefinitions() {
  return kFlags;
}

const FlagDefinition* findFlag(std::string_view name) {
  for (const FlagDefinition& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

Options defaultOptions(const FlagEnvironment& env) {
  Options options;
  options.localHost = kDefaultLocalHost;
  // An empty environment domain falls back to the build's default; the other environment values
  // are copied as they are, even when empty.
  options.domain = env.domain.empty() ? std::string(build::defaultBaseDomain()) : env.domain;
  options.server = env.server;
  options.serverPort = kDefaultServerPort;
  options.token = env.token;
  // The cache directory also comes from the environment, through defaultCacheDir.
  options.cacheDir = defaultCacheDir(env);
  options.owner = env.owner;
  options.registryURL = env.registryURL;
  options.duration = kDefaultDuration;
  return options;
}

}  // namespace zellport
