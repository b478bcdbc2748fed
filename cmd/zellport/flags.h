// The launcher's command line: sixteen options over defaults from the environment.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "common/options.h"
#include "common/result.h"

namespace zellport {

// What the process environment contributes, read once before the command line.
struct FlagEnvironment {
  std::string domain;        // ZELLPORT_DOMAIN
  std::string server;        // ZELLPORT_SERVER
  std::string token;         // ZELLPORT_TOKEN
  std::string owner;         // ZELLPORT_OWNER
  std::string registryURL;   // ZELLPORT_REGISTRY_URL
  std::string xdgCacheHome;  // XDG_CACHE_HOME
  std::string home;          // HOME
  std::string tmpdir;        // TMPDIR
  unsigned uid = 0;          // real user id

  static FlagEnvironment fromProcess();
};

// The default of --cache-dir.
std::string defaultCacheDir(const FlagEnvironment& env);

// The outcome of reading a command line without ending the process.
struct FlagsParsed {
  Options options;
};
struct FlagsUsage {  // -h or -help: the usage text goes to standard error, exit status 0
  std::string stderrText;
};
struct FlagsMalformed {  // the message line and the usage text, exit status 2
  std::string stderrText;
};
struct FlagsCheckFailed {  // "missing --subdomain" / "missing --port": exit status 1 via main
  Error error;
};
using FlagsOutcome = std::variant<FlagsParsed, FlagsUsage, FlagsMalformed, FlagsCheckFailed>;

// Reads `args` (argument zero first) over `env`. Never exits, never prints. Argument zero
// names the program in the usage text; an empty `args` (a process started without even
// argument zero) has no options to read and fails the checks with "missing --subdomain".
FlagsOutcome parseCommandLine(const std::vector<std::string>& args, const FlagEnvironment& env);

// The launcher's entry to the above, over FlagEnvironment::fromProcess(): on a usage request or
// a malformed command line it writes the text to standard error and ends the process (status 0
// or 2); otherwise it returns the record or the error of the checks. argc may be 0.
Result<Options> parseFlags(int argc, char** argv);

}  // namespace zellport
