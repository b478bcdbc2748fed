#include "registryd/reservation_store.h"

#include "registryd/postgres_store.h"
#include "registryd/sqlite_store.h"

namespace zellport {

Result<std::unique_ptr<ReservationStore>> openReservationStore(const std::string& db) {
  if (db.starts_with("postgres://") || db.starts_with("postgresql://")) {
    return openPostgresStore(db);
  }
  return openSqliteStore(db);
}

}  // namespace zellport
