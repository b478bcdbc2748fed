// Reservations in a PostgreSQL database, shared by any number of registry processes.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "registryd/reservation_store.h"

namespace zellport {

// Connects to `url` ("postgres://user:password@host/db") and creates the table when missing.
// Fails with "connect to postgres: REASON"; the password never appears in the message.
Result<std::unique_ptr<ReservationStore>> openPostgresStore(const std::string& url);

}  // namespace zellport
