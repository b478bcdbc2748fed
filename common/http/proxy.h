// Choosing the proxy for a request from the usual environment variables.
#pragma once

#include <string>

#include "common/http/url.h"

namespace zellport {

struct ProxyEnv {
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy

  // Reads the variables; for each pair the upper-case name wins when it is set and not empty.
  static ProxyEnv fromEnvironment();
};

// The proxy URL for a request to `url`, or "" to connect directly. Requests to "localhost" and
// to loopback addresses never use a proxy. `noProxy` is a comma-separated list of "*", IP
// addresses, CIDR ranges ("10.0.0.0/8") and host names with an optional ":port"; a name
// matches itself and its subdomains, a name with a leading "." or "*." only its subdomains.
// A proxy given without a scheme is taken as "http://".
std::string proxyForURL(const ParsedUrl& url, const ProxyEnv& env);

}  // namespace zellport
