/*
 * Turns the launcher's argument list into an Options record. The process environment is read once
 * into a FlagEnvironment, which fixes the defaults. CommandLineReader copies those defaults and
 * applies options left to right, storing each one through its field's member pointer. It stops at
 * a non-option, at "--" or at the end, and returns early on a help request or the first malformed
 * option. A full read is then checked for subdomain and port. parseCommandLine only returns an
 * outcome; parseFlags writes the usage and malformed outcomes to standard error and exits.
 */
#include "cmd/zellport/flags.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>

#include "cmd/zellport/flag_table.h"
#include "cmd/zellport/flag_values.h"
#include "cmd/zellport/usage.h"
#include "common/path.h"
#include "common/quote.h"

namespace zellport {
namespace {

// The usage text needs a program name; a process started without even argument zero gets
// this one.
constexpr std::string_view kFallbackProgramName = "zellport";

// An unset variable gives an empty string, so unset and set-but-empty cannot be told apart
// afterwards.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool isBoolean(const FlagDefinition& flag) {
  return std::holds_alternative<bool Options::*>(flag.field);
}

// Reads `value` by the kind of a non-boolean option into its field; the reason on failure.
Result<void> setValue(const FlagDefinition& flag, std::string_view value, Options& options) {
  // The lambda is instantiated once per member-pointer kind, and the member's type picks the
  // reader. The boolean kind has no branch here, so it is left unchanged and reports success;
  // booleans must go to readBoolean instead.
  return std::visit(
      [&](auto member) -> Result<void> {
        using Value = std::decay_t<decltype(options.*member)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          options.*member = std::string(value);
        } else if constexpr (std::is_same_v<Value, int32_t>) {
          Result<int32_t> number = readIntValue(value);
          if (!number) return std::move(number).error();
          options.*member = *number;
        } else if constexpr (std::is_same_v<Value, Duration>) {
          Result<Duration> duration = readDurationValue(value);
          if (!duration) return std::move(duration).error();
          options.*member = *duration;
        }
        return ok();
      },
      flag.field);
}

// Reads the arguments after argument zero, option by option, into a copy of the defaults.
class CommandLineReader {
 public:
  // Holds references to the argument list and the defaults, so it must not outlive either.
  // options_ is the only state that changes.
  CommandLineReader(const std::vector<std::string>& args, const Options& defaults)
      : args_(args), defaults_(defaults), options_(defaults) {}

  // Example: "zellport -s app1 -p 8080 app2 --port 80" stops at "app2", so port stays 8080.
  FlagsOutcome read() {
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_];
      // A non-option ends the options, and so does "--"; the launcher takes no operands.
      if (arg.size() < 2 || arg[0] != '-' || arg == "--") break;
      ++next_;
      if (std::optional<FlagsOutcome> end = readOption(arg)) return *std::move(end);
    }
    // Subdomain is checked first, so a line missing both reports the subdomain. A port of 0 counts
    // as missing, while negative ports pass here.
    if (options_.subdomain.empty()) return FlagsCheckFailed{Error("missing --subdomain")};
    if (options_.port == 0) return FlagsCheckFailed{Error("missing --port")};
    return FlagsParsed{options_};
  }

 private:
  // Applies one option; an outcome when reading must end here.
  std::optional<FlagsOutcome> readOption(std::string_view arg) {
    // One or two dashes name the same flag. The remaining name cannot start with '-' or '=', so
    // "---port=1" and "--=x" are rejected.
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return malformed("bad flag syntax: " + std::string(arg));
    }
    std::optional<std::string_view> attached;
    // Splits at the first '=' only: "-owner=a=b" gives owner "a=b", and "--owner=" sets it to
    // empty.
    if (size_t equals = name.find('=', 1); equals != std::string_view::npos) {
      attached = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const FlagDefinition* flag = findFlag(name);
    if (flag == nullptr) {
      // Help is recognised only after the table lookup fails, and any attached value, as in
      // "--h=no", is ignored.
      if (name == "h" || name == "help") return FlagsUsage{usage()};
      return malformed("flag provided but not defined: -" + std::string(name));
    }
    if (isBoolean(*flag)) return readBoolean(*flag, attached);

    if (!attached) {
      if (next_ == args_.size()) return malformed("flag needs an argument: -" + std::string(name));
      attached = args_[next_++];  // taken whatever it looks like, even "-p"
    }
    if (Result<void> set = setValue(*flag, *attached, options_); !set) {
      return malformed("invalid value " + quote(*attached) + " for flag -" + std::string(name) +
                       ": " + set.error().message());
    }
    return std::nullopt;
  }

  // A boolean option never takes the next argument: alone it means true.
  std::optional<FlagsOutcome> readBoolean(const FlagDefinition& flag,
                                          std::optional<std::string_view> attached) {
    // A boolean takes a value only after '='. For "--no-reserve false" the flag becomes true, and
    // "false" then ends reading as a non-option.
    bool value = true;
    if (attached) {
      Result<bool> word = readBoolValue(*attached);
      if (!word) {
        return malformed("invalid boolean value " + quote(*attached) + " for -" +
                         std::string(flag.name) + ": " + word.error().message());
      }
      value = *word;
    }
    options_.*std::get<bool Options::*>(flag.field) = value;
    return std::nullopt;
  }

  std::string usage() const {
    // Uses defaults_, not options_, so the usage never shows values set by earlier options.
    std::string_view program = args_.empty() ? kFallbackProgramName : args_[0];
    return usageText(program, defaults_);
  }

  FlagsOutcome malformed(const std::string& line) const {
    return FlagsMalformed{line + "\n" + usage()};
  }

  const std::vector<std::string>& args_;
  const Options& defaults_;
  Options options_;
  size_t next_ = 1;  // argument zero is the program
};

void writeToStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

FlagEnvironment FlagEnvironment::fromProcess() {
  FlagEnvironment env;
  env.domain = environmentValue("ZELLPORT_DOMAIN");
  env.server = environmentValue("ZELLPORT_SERVER");
  env.token = environmentValue("ZELLPORT_TOKEN");
  env.owner = environmentValue("ZELLPORT_OWNER");
  env.registryURL = environmentValue("ZELLPORT_REGISTRY_URL");
  env.xdgCacheHome = environmentValue("XDG_CACHE_HOME");
  env.home = environmentValue("HOME");
  env.tmpdir = environmentValue("TMPDIR");
  env.uid = static_cast<unsigned>(getuid());
  return env;
}

// Example: with XDG_CACHE_HOME unset and HOME "/home/alice", the result is
// "/home/alice/.cache/zellport". With neither set and TMPDIR empty, uid 1000 gives
// "/tmp/zellport-1000".
std::string defaultCacheDir(const FlagEnvironment& env) {
  // A relative XDG_CACHE_HOME is invalid; it does not send us to HOME but to the fallback.
  std::optional<std::string> base;
  if (!env.xdgCacheHome.empty()) {
    if (env.xdgCacheHome[0] == '/') base = env.xdgCacheHome;
  } else if (!env.home.empty()) {
    base = env.home + "/.cache";
  }
  if (base) return joinPath({*base, "zellport"});
  std::string_view tmp = env.tmpdir.empty() ? std::string_view("/tmp") : env.tmpdir;
  return joinPath({tmp, "zellport-" + std::to_string(env.uid)});
}

FlagsOutcome parseCommandLine(const std::vector<std::string>& args, const FlagEnvironment& env) {
  // The reader keeps a reference to these defaults, which live until read() returns.
  const Options defaults = defaultOptions(env);
  return CommandLineReader(args, defaults).read();
}

Result<Options> parseFlags(int argc, char** argv) {
  std::vector<std::string> args;
  // A null argv gives an empty list, which reads no options and fails the subdomain check.
  for (int i = 0; argv != nullptr && i < argc; ++i) args.emplace_back(argv[i]);
  FlagsOutcome outcome = parseCommandLine(args, FlagEnvironment::fromProcess());
  if (auto* usage = std::get_if<FlagsUsage>(&outcome)) {
    writeToStderr(usage->stderrText);
    std::exit(0);
  }
  if (auto* malformed = std::get_if<FlagsMalformed>(&outcome)) {
    writeToStderr(malformed->stderrText);
    std::exit(2);
  }
  // Check failures are the only outcome returned as an error rather than ending the process.
  if (auto* failed = std::get_if<FlagsCheckFailed>(&outcome)) return failed->error;
  return std::get<FlagsParsed>(std::move(outcome)).options;
}

}  // namespace zellport
