// Where reservations live: one interface with a SQLite and a PostgreSQL implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// Instants are Unix times in nanoseconds.
using UnixNanos = int64_t;

struct Reservation {
  std::string domain;       // the full hostname, lower-case
  std::string owner;        // as the client sent it
  std::string holder;       // name of the token it was granted under
  UnixNanos expiresAt = 0;  // active while expiresAt > now
};

enum class GrantKind {
  kCreated,  // no active reservation existed; `wanted` is stored
  kRenewed,  // the same owner under the same token held it; its expiry moved
  kTaken,    // someone else holds it; nothing changed
};

struct Grant {
  GrantKind kind;
  Reservation current;  // the reservation as stored after the call
};

enum class ReleaseKind { kReleased, kNotFound, kForbidden };

struct Release {
  ReleaseKind kind;
  Reservation current;  // the active reservation, when there was one
};

class ReservationStore {
 public:
  virtual ~ReservationStore() = default;

  // Grants `wanted.domain` to `wanted.owner` under `wanted.holder` until `wanted.expiresAt`, in
  // one transaction: of many concurrent callers for a free domain exactly one gets kCreated.
  // A reservation that expired at or before `now` counts as free. Fails only on storage errors.
  virtual Result<Grant> grant(const Reservation& wanted, UnixNanos now) = 0;

  // The active reservation of `domain` at `now`, or nullopt.
  virtual Result<std::optional<Reservation>> lookup(std::string_view domain, UnixNanos now) = 0;

  // Removes the active reservation of `domain` when `holder` holds it (kReleased); kForbidden
  // when another token holds it, kNotFound when none is active.
  virtual Result<Release> release(std::string_view domain, std::string_view holder,
                                  UnixNanos now) = 0;
};

// Opens the store named by `db`: a PostgreSQL connection URL ("postgres://" or
// "postgresql://"), otherwise the path of a SQLite database file, created when missing.
Result<std::unique_ptr<ReservationStore>> openReservationStore(const std::string& db);

}  // namespace zellport
