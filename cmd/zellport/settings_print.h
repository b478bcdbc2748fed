// The lines the launcher prints before it starts frpc.
#pragma once

#include <string>

#include "common/options.h"

namespace zellport {

// The settings lines of --print-config, each value starting in the ninth column:
// "server: ", "local:  ", "public: ", "frpc:   " and, unless noReserve is set, "owner:  ".
std::string settingsLines(const Options& options, const std::string& hostname,
                          const std::string& frpcPath);

// "Exposing http://<localHost>:<port> at https://<hostname>\n".
std::string exposingLine(const Options& options, const std::string& hostname);

}  // namespace zellport
