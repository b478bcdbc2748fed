#include "registryd/postgres_store.h"

namespace zellport {

Result<std::unique_ptr<ReservationStore>> openPostgresStore(const std::string&) {
  return Error("postgres storage is not supported yet");
}

}  // namespace zellport
