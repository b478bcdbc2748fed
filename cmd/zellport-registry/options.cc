/*
 * Parses the registry's command line into RegistryOptions. parseRegistryOptions walks the
 * arguments in order, splits "--name=value" or takes the next argument as the value, checks the
 * name against kValueOptions and hands each pair to setValue, which validates and stores it, so a
 * repeated option overwrites the earlier one. After the loop, finish applies the checks that span
 * several fields and normalises the domain, falling back to the caller's default. A -h or --help
 * returns at once with help set, skipping every later argument and the final checks.
 */
#include "cmd/zellport-registry/options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/quote.h"
#include "tunnel/hostname.h"

namespace zellport {
namespace {

// Must name exactly the options setValue handles; the lookup here runs first, so a typo fails
// before any value is consumed.
constexpr std::array<std::string_view, 8> kValueOptions = {
    "listen", "db", "tokens", "domain", "max-duration", "plugin-path", "cert", "key"};

// Options that take a value, and the field each one sets.
Result<void> setValue(RegistryOptions& o, std::string_view name, const std::string& value) {
  if (name == "listen") {
    auto a = parseListenAddress(value);
    // The listen parser's own message is passed on unwrapped, e.g. "invalid listen address
    // \"8080\": missing port".
    if (!a) return std::move(a).error();
    o.listen = *a;
  } else if (name == "db") {
    if (value.empty()) return Error("--db must not be empty");
    o.db = value;
  } else if (name == "tokens") {
    o.tokensFile = value;
  } else if (name == "domain") {
    o.domain = value;
  } else if (name == "max-duration") {
    auto d = durationFromText(value);
    if (!d) return Error("invalid --max-duration " + quote(value));
    // "0s" parses but is rejected here, so only a positive duration is ever stored.
    if (*d <= 0) return Error("--max-duration must be positive");
    o.maxDuration = *d;
  } else if (name == "plugin-path") {
    // "/hook" is accepted and "hook" fails; nothing else about the path is checked.
    if (!value.starts_with("/")) return Error("--plugin-path must start with /");
    o.pluginPath = value;
  } else if (name == "cert") {
    o.certFile = value;
  } else if (name == "key") {
    o.keyFile = value;
  } else {
    return Error("unknown option --" + std::string(name));
  }
  return ok();
}

Result<void> finish(RegistryOptions& o, const std::string& defaultDomain) {
  if (o.tokensFile.empty()) return Error("missing --tokens");
  // Exactly one of the two set is an error; both empty means plain HTTP, both set means HTTPS.
  if (o.certFile.empty() != o.keyFile.empty()) return Error("--cert and --key go together");
  // An empty --domain (for instance "--domain=") counts as absent and takes the default;
  // normalisation turns " Example.COM. " into "example.com".
  auto domain = normalizeBaseDomain(o.domain.empty() ? defaultDomain : o.domain);
  if (!domain) return wrapError("invalid --domain", std::move(domain).error());
  o.domain = *domain;
  return ok();
}

}  // namespace

std::string registryUsage(const std::string& defaultDomain) {
  return "Usage: zellport-registry --tokens FILE [options]\n"
         "\n"
         "Grants reservations of hostnames under a base domain, and answers frps's server\n"
         "plugin requests (Login, NewProxy) from them.\n"
         "\n"
         "Options:\n"
         "  --listen ADDR        address to listen on, HOST:PORT (default 127.0.0.1:8080)\n"
         "  --db PATH|URL        SQLite database file, or a postgres:// URL\n"
         "                       (default zellport-registry.db)\n"
         "  --tokens FILE        accepted tokens, one \"NAME TOKEN\" per line (required)\n"
         "  --domain DOMAIN      base domain of reservable hostnames (default " +
         defaultDomain +
         ")\n"
         "  --max-duration D     longest reservation granted (default 24h0m0s)\n"
         "  --plugin-path PATH   path of the frps plugin endpoint (default /frps-plugin)\n"
         "  --cert FILE          serve HTTPS with this PEM certificate chain\n"
         "  --key FILE           and this PEM private key\n"
         "  -h, --help           show this help\n";
}

Result<RegistryOptions> parseRegistryOptions(const std::vector<std::string>& args,
                                             const std::string& defaultDomain) {
  RegistryOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      return o;
    }
    // Rejects a bare word, "--" alone and single-dash forms such as "-x"; "-h" was caught just
    // above.
    if (!arg.starts_with("--") || arg == "--") {
      return Error("unexpected argument " + quote(arg));
    }
    std::string_view name = std::string_view(arg).substr(2);
    std::string value;
    size_t eq = name.find('=');
    if (eq != std::string_view::npos) {
      // Splits at the first '=', so "--db=a=b" gives "a=b", and "--db=" gives an empty value
      // rather than taking the next argument.
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    if (std::find(kValueOptions.begin(), kValueOptions.end(), name) == kValueOptions.end()) {
      return Error("unknown option --" + std::string(name));
    }
    if (eq == std::string_view::npos) {
      // The next argument is taken verbatim even when it starts with "--", so "--tokens --db" sets
      // the tokens file to "--db".
      if (i + 1 >= args.size()) return Error("option --" + std::string(name) + " needs a value");
      value = args[++i];
    }
    if (auto r = setValue(o, name, value); !r) return std::move(r).error();
  }
  // Runs only after every argument has been read, so "missing --tokens" is reported only when no
  // other error came first.
  if (auto r = finish(o, defaultDomain); !r) return std::move(r).error();
  return o;
}

}  // namespace zellport
