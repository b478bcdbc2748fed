// The launch sequence: from the command line to the end of the frpc child process.
#pragma once

#include "common/result.h"

namespace zellport {

// Parses the command line, derives and checks the settings, obtains frpc, writes its
// configuration file, reserves the hostname unless --no-reserve, prints the settings
// (--print-config) and the "Exposing" line, and runs frpc until it ends or SIGINT/SIGTERM
// cancels it. Returns the first error unchanged; frpc's failure as "exit status N" or
// "signal: <name>". The configuration file is removed on every way out once written.
// Provisioning and the reservation run in helper processes (runIsolated), so that the
// launcher never loads the network and crypto libraries they need.
// Does not return when the command line asks for help or is malformed.
Result<void> run(int argc, char** argv);

}  // namespace zellport
