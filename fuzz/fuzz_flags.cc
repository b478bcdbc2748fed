// The command-line reader over arbitrary argument vectors: never crashes, never exits, and
// every outcome is a record, a usage request, or one of the parser's message forms.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/zellport/flags.h"

namespace {

// substr clamps to the length of s, so a shorter s never equals the prefix.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The first line of a malformed command line's output must begin with one of these five forms.
bool knownMessage(std::string_view line) {
  return startsWith(line, "bad flag syntax: ") ||
         startsWith(line, "flag provided but not defined: -") ||
         startsWith(line, "flag needs an argument: -") || startsWith(line, "invalid value \"") ||
         startsWith(line, "invalid boolean value \"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are separated by NUL bytes.
  std::vector<std::string> args{"zellport"};
  // Every NUL ends an argument and the remainder is always pushed. So "a\0" gives {"zellport",
  // "a", ""}, and empty input gives one empty argument.
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);

  // A fixed home and uid keep the outcome a function of the input bytes alone.
  zellport::FlagEnvironment env;
  env.home = "/home/u";
  env.uid = 1000;
  auto outcome = zellport::parseCommandLine(args, env);
  if (auto* bad = std::get_if<zellport::FlagsMalformed>(&outcome)) {
    std::string_view text = bad->stderrText;
    // Without a newline, find returns npos and the whole text is checked.
    if (!knownMessage(text.substr(0, text.find('\n')))) std::abort();
    if (text.find("\nUsage of zellport:\n") == std::string_view::npos) std::abort();
  } else if (auto* usage = std::get_if<zellport::FlagsUsage>(&outcome)) {
    if (!startsWith(usage->stderrText, "Usage of zellport:\n")) std::abort();
  } else if (auto* failed = std::get_if<zellport::FlagsCheckFailed>(&outcome)) {
    const std::string& m = failed->error.message();
    if (m != "missing --subdomain" && m != "missing --port") std::abort();
  } else {
    const auto& options = std::get<zellport::FlagsParsed>(outcome).options;
    // A parsed record must carry a subdomain and a nonzero port, mirroring the two check failures
    // above.
    if (options.subdomain.empty() || options.port == 0) std::abort();
  }
  return 0;
}
