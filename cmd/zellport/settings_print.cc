/*
 * Builds the two texts the launcher prints before frpc starts. Both only join option values and
 * the hostname, with no checks or quoting.
 */
#include "cmd/zellport/settings_print.h"

namespace zellport {

std::string settingsLines(const Options& options, const std::string& hostname,
                          const std::string& frpcPath) {
  std::string text;
  text += "server: " + options.server + ":" + std::to_string(options.serverPort) + "\n";
  text += "local:  http://" + options.localHost + ":" + std::to_string(options.port) + "\n";
  text += "public: https://" + hostname + "\n";
  text += "frpc:   " + frpcPath + "\n";
  // The owner is left out under noReserve, where checkSettings lets it be empty.
  if (!options.noReserve) text += "owner:  " + options.owner + "\n";
  return text;
}

std::string exposingLine(const Options& options, const std::string& hostname) {
  return "Exposing http://" + options.localHost + ":" + std::to_string(options.port) +
         " at https://" + hostname + "\n";
}

}  // namespace zellport
