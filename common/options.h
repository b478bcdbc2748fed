// The resolved settings of one run of the launcher.
#pragma once

#include <cstdint>
#include <string>

#include "common/duration.h"

namespace zellport {

struct Options {
  std::string subdomain;    // the tunnel's label, or a full hostname under the base domain
  int32_t port = 0;         // port of the local HTTP service
  std::string localHost;    // host or IP address of the local HTTP service
  std::string server;       // frps host; filled from the base domain when empty
  std::string domain;       // base domain; replaced by its normalised form
  int32_t serverPort = 0;   // frps port
  std::string token;        // frp auth token, also the registry's bearer token
  std::string frpcPath;     // an existing frpc program; empty means provision one
  std::string cacheDir;     // downloaded archives and extracted frpc programs
  std::string owner;        // reservation owner; also the source of the frp user name
  std::string registryURL;  // registry base URL; filled from the base domain when empty
  Duration duration = 0;    // requested reservation length
  bool noReserve = false;   // skip the reservation
  bool printConfig = false; // print the resolved settings before connecting
};

}  // namespace zellport
