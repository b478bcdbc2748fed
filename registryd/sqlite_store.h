// Reservations in a SQLite database file (WAL mode), safe for many threads and processes.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "registryd/reservation_store.h"

namespace zellport {

// Opens (creating when missing) the database at `path` and its table. Fails with
// "open database PATH: REASON".
Result<std::unique_ptr<ReservationStore>> openSqliteStore(const std::string& path);

}  // namespace zellport
