#include "registryd/postgres_store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zellport {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reservations ("
    " domain TEXT PRIMARY KEY,"
    " owner TEXT NOT NULL,"
    " holder TEXT NOT NULL,"
    " expires_at BIGINT NOT NULL)";

// Registries starting together would race in CREATE TABLE IF NOT EXISTS; one lock orders them.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7385102)";

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

// The first line of libpq's message, which may run over several lines.
std::string firstLine(const char* text) {
  std::string s = text != nullptr ? text : "";
  s = s.substr(0, s.find('\n'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s.empty() ? "unknown error" : s;
}

// Runs `sql` with text parameters; fails with "postgres: REASON".
Result<PgResult> query(PGconn* c, const char* sql, const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  PgResult r(PQexecParams(c, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
  ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    return Error("postgres: " + firstLine(PQerrorMessage(c)));
  }
  return r;
}

Reservation rowOf(PGresult* r, const std::string& domain) {
  return Reservation{domain, PQgetvalue(r, 0, 0), PQgetvalue(r, 0, 1),
                     std::strtoll(PQgetvalue(r, 0, 2), nullptr, 10)};
}

// The row of `domain`, locked for this transaction when `lock`, or nullopt.
Result<std::optional<Reservation>> selectRow(PGconn* c, const std::string& domain, bool lock) {
  auto r = query(c,
                 lock ? "SELECT owner, holder, expires_at FROM reservations WHERE domain = $1"
                        " FOR UPDATE"
                      : "SELECT owner, holder, expires_at FROM reservations WHERE domain = $1",
                 {domain});
  if (!r) return std::move(r).error();
  if (PQntuples(r->get()) == 0) return std::optional<Reservation>();
  return std::optional<Reservation>(rowOf(r->get(), domain));
}

class PostgresStore : public ReservationStore {
 public:
  explicit PostgresStore(std::string url) : url_(std::move(url)) {}

  Result<void> init() {
    auto r = inTransaction<bool>([](PGconn* c) -> Result<bool> {
      if (auto r = query(c, kSchemaLock); !r) return std::move(r).error();
      if (auto r = query(c, kSchema); !r) return std::move(r).error();
      return true;
    });
    if (!r) return std::move(r).error();
    return ok();
  }

  Result<Grant> grant(const Reservation& w, UnixNanos now) override {
    return inTransaction<Grant>([&](PGconn* c) -> Result<Grant> {
      std::vector<std::string> row = {w.domain, w.owner, w.holder, std::to_string(w.expiresAt)};
      // A concurrent insert of the same domain makes this wait for that transaction, then do
      // nothing; the locked read below then sees the winner.
      auto ins = query(c,
                       "INSERT INTO reservations (domain, owner, holder, expires_at)"
                       " VALUES ($1, $2, $3, $4) ON CONFLICT (domain) DO NOTHING",
                       row);
      if (!ins) return std::move(ins).error();
      if (std::string(PQcmdTuples(ins->get())) == "1") return Grant{GrantKind::kCreated, w};
      auto cur = selectRow(c, w.domain, true);
      if (!cur) return std::move(cur).error();
      bool active = *cur && (*cur)->expiresAt > now;
      if (active && !((*cur)->owner == w.owner && (*cur)->holder == w.holder)) {
        return Grant{GrantKind::kTaken, **cur};
      }
      auto upd = query(c,
                       "UPDATE reservations SET owner = $2, holder = $3, expires_at = $4"
                       " WHERE domain = $1",
                       row);
      if (!upd) return std::move(upd).error();
      return Grant{active ? GrantKind::kRenewed : GrantKind::kCreated, w};
    });
  }

  Result<std::optional<Reservation>> lookup(std::string_view domain, UnixNanos now) override {
    auto c = take();
    if (!c) return std::move(c).error();
    auto row = selectRow(c->get(), std::string(domain), false);
    giveBack(std::move(*c));
    if (!row) return std::move(row).error();
    if (*row && (*row)->expiresAt <= now) return std::optional<Reservation>();
    return row;
  }

  Result<Release> release(std::string_view domain, std::string_view holder,
                          UnixNanos now) override {
    std::string d(domain);
    return inTransaction<Release>([&](PGconn* c) -> Result<Release> {
      auto cur = selectRow(c, d, true);
      if (!cur) return std::move(cur).error();
      if (!*cur || (*cur)->expiresAt <= now) return Release{ReleaseKind::kNotFound, {}};
      if ((*cur)->holder != holder) return Release{ReleaseKind::kForbidden, **cur};
      if (auto r = query(c, "DELETE FROM reservations WHERE domain = $1", {d}); !r) {
        return std::move(r).error();
      }
      return Release{ReleaseKind::kReleased, **cur};
    });
  }

 private:
  Result<Conn> connect() {
    Conn c(PQconnectdb(url_.c_str()));
    if (!c || PQstatus(c.get()) != CONNECTION_OK) {
      return Error("connect to postgres: " + firstLine(c ? PQerrorMessage(c.get()) : nullptr));
    }
    // The server's notices ("relation ... already exists, skipping") are not ours to print.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
  }

  Result<Conn> take() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      while (!idle_.empty()) {
        Conn c = std::move(idle_.back());
        idle_.pop_back();
        if (PQstatus(c.get()) == CONNECTION_OK) return c;
      }
    }
    return connect();
  }

  // Keeps only connections that are healthy and outside any transaction.
  void giveBack(Conn c) {
    if (PQstatus(c.get()) != CONNECTION_OK || PQtransactionStatus(c.get()) != PQTRANS_IDLE) {
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    idle_.push_back(std::move(c));
  }

  template <typename T, typename Body>
  Result<T> inTransaction(Body body) {
    auto c = take();
    if (!c) return std::move(c).error();
    PGconn* raw = c->get();
    if (auto r = query(raw, "BEGIN"); !r) return std::move(r).error();
    Result<T> out = body(raw);
    if (out) {
      if (auto r = query(raw, "COMMIT"); !r) out = std::move(r).error();
    }
    if (PQtransactionStatus(raw) != PQTRANS_IDLE) (void)query(raw, "ROLLBACK");
    giveBack(std::move(*c));
    return out;
  }

  std::string url_;
  std::mutex mu_;
  std::vector<Conn> idle_;
};

}  // namespace

Result<std::unique_ptr<ReservationStore>> openPostgresStore(const std::string& url) {
  auto store = std::make_unique<PostgresStore>(url);
  if (auto r = store->init(); !r) return std::move(r).error();
  return std::unique_ptr<ReservationStore>(std::move(store));
}

}  // namespace zellport
