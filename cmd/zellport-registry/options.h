// The command line of zellport-registry: conventional long options ("--name VALUE" or
// "--name=VALUE") and --help.
#pragma once

#include <string>
#include <vector>

#include "common/duration.h"
#include "common/result.h"
#include "registryd/http_server.h"
#include "registryd/registry_api.h"

namespace zellport {

struct RegistryOptions {
  ListenAddress listen{"127.0.0.1", 8080};
  std::string db = "zellport-registry.db";
  std::string tokensFile;
  std::string domain;  // normalised base domain
  Duration maxDuration = kDefaultMaxDuration;
  std::string pluginPath = kDefaultPluginPath;
  std::string certFile;
  std::string keyFile;
  bool help = false;  // --help or -h: print usageText() and exit 0
};

// The help text, ending with a line feed.
std::string registryUsage(const std::string& defaultDomain);

// Parses argv[1..] over the defaults; `defaultDomain` is used when --domain is absent. Fails
// with one line: "unknown option --x", "option --x needs a value", "invalid --listen: ...",
// "missing --tokens", ...
Result<RegistryOptions> parseRegistryOptions(const std::vector<std::string>& args,
                                             const std::string& defaultDomain);

}  // namespace zellport
