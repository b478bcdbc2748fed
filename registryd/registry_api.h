// The reservation API, independent of the HTTP server that carries it: each handler takes the
// parts of a request it needs and returns the whole answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/duration.h"
#include "common/result.h"
#include "registryd/reservation_store.h"
#include "registryd/token_file.h"

namespace zellport {

// The current time as Unix nanoseconds; tests pass their own.
using Clock = std::function<UnixNanos()>;
UnixNanos systemNow();

inline constexpr Duration kDefaultMaxDuration = 24 * kHour;

struct RegistryContext {
  std::string baseDomain;  // normalised; reservable names are one label under it
  Duration maxDuration = kDefaultMaxDuration;
  TokenFile* tokens = nullptr;
  ReservationStore* store = nullptr;
  Clock clock = systemNow;
};

struct Reply {
  int status = 200;
  std::string contentType;  // kJson or kText
  std::string body;
  std::string logNote;  // a line for the server's log, or empty; never holds a token
};

inline constexpr const char* kJson = "application/json";
inline constexpr const char* kText = "text/plain; charset=utf-8";

// Ok when `domain` is exactly one label, a ".", and `baseDomain`. Fails with
// "domain %q is not under BASE", "only one subdomain label is supported under BASE" or
// "invalid subdomain label %q".
Result<void> checkReservable(std::string_view domain, std::string_view baseDomain);

// POST /v1/reservations: `authorization` is the header's value (empty when absent), `body` the
// JSON object {"domain","duration","owner"}. 201 granted, 200 renewed, 409 taken, 401 no or
// unknown token, 400 malformed request, 500 storage failure.
Reply handleReserve(const RegistryContext& ctx, std::string_view authorization,
                    std::string_view body);

// DELETE /v1/reservations/DOMAIN: 204 released, 403 held by another token, 404 none active,
// 401 and 400 as above.
Reply handleRelease(const RegistryContext& ctx, std::string_view authorization,
                    std::string_view domain);

// "2026-12-15T14:00:00Z" for a Unix time in nanoseconds (whole seconds, UTC).
std::string formatTime(UnixNanos t);

// Helpers shared with the frps plugin.
Reply textReply(int status, std::string message);
Reply jsonReply(int status, const std::string& json);

}  // namespace zellport
