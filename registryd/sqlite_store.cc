#include "registryd/sqlite_store.h"

#include <sqlite3.h>

#include <mutex>
#include <utility>
#include <vector>

namespace zellport {
namespace {

// Long enough to ride out another writer's transaction, short of a client's patience.
constexpr int kBusyTimeoutMillis = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reservations ("
    " domain TEXT PRIMARY KEY,"
    " owner TEXT NOT NULL,"
    " holder TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL)";

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// One prepared statement with its parameters bound in order.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* s = nullptr;
    rc_ = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    stmt_.reset(s);
  }
  Stmt& text(std::string_view v) {
    if (ok())
      rc_ = sqlite3_bind_text(stmt_.get(), ++index_, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& integer(int64_t v) {
    if (ok()) rc_ = sqlite3_bind_int64(stmt_.get(), ++index_, v);
    return *this;
  }
  // Steps once: true when a row is available.
  Result<bool> step() {
    if (!ok()) return error();
    rc_ = sqlite3_step(stmt_.get());
    if (rc_ == SQLITE_ROW) return true;
    if (rc_ == SQLITE_DONE) {
      rc_ = SQLITE_OK;
      return false;
    }
    return error();
  }
  std::string column(int i) {
    const unsigned char* p = sqlite3_column_text(stmt_.get(), i);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      size_t(sqlite3_column_bytes(stmt_.get(), i)));
  }
  int64_t columnInt(int i) { return sqlite3_column_int64(stmt_.get(), i); }

 private:
  bool ok() const { return rc_ == SQLITE_OK; }
  Error error() const { return Error(std::string("sqlite: ") + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt_;
  int rc_ = SQLITE_OK;
  int index_ = 0;
};

Result<void> exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return ok();
  std::string text = msg != nullptr ? msg : sqlite3_errmsg(db);
  sqlite3_free(msg);
  return Error("sqlite: " + text);
}

Result<std::optional<Reservation>> selectActive(sqlite3* db, std::string_view domain,
                                                UnixNanos now) {
  Stmt s(db, "SELECT owner, holder, expires_at FROM reservations WHERE domain = ?");
  s.text(domain);
  auto row = s.step();
  if (!row) return std::move(row).error();
  if (!*row || s.columnInt(2) <= now) return std::optional<Reservation>();
  return std::optional<Reservation>(
      Reservation{std::string(domain), s.column(0), s.column(1), s.columnInt(2)});
}

Result<void> run(Stmt& s) {
  auto r = s.step();
  if (!r) return std::move(r).error();
  return ok();
}

class SqliteStore : public ReservationStore {
 public:
  explicit SqliteStore(std::string path) : path_(std::move(path)) {}

  Result<void> init() {
    auto db = connect();
    if (!db) return std::move(db).error();
    giveBack(std::move(*db));
    return ok();
  }

  Result<Grant> grant(const Reservation& wanted, UnixNanos now) override {
    return inTransaction<Grant>([&](sqlite3* db) -> Result<Grant> {
      auto active = selectActive(db, wanted.domain, now);
      if (!active) return std::move(active).error();
      if (*active && !((*active)->owner == wanted.owner && (*active)->holder == wanted.holder)) {
        return Grant{GrantKind::kTaken, **active};
      }
      Stmt s(db,
             "INSERT OR REPLACE INTO reservations (domain, owner, holder, expires_at)"
             " VALUES (?, ?, ?, ?)");
      s.text(wanted.domain).text(wanted.owner).text(wanted.holder).integer(wanted.expiresAt);
      if (auto r = run(s); !r) return std::move(r).error();
      return Grant{*active ? GrantKind::kRenewed : GrantKind::kCreated, wanted};
    });
  }

  Result<std::optional<Reservation>> lookup(std::string_view domain, UnixNanos now) override {
    auto db = take();
    if (!db) return std::move(db).error();
    auto r = selectActive(db->get(), domain, now);
    giveBack(std::move(*db));
    return r;
  }

  Result<Release> release(std::string_view domain, std::string_view holder,
                          UnixNanos now) override {
    return inTransaction<Release>([&](sqlite3* db) -> Result<Release> {
      auto active = selectActive(db, domain, now);
      if (!active) return std::move(active).error();
      if (!*active) return Release{ReleaseKind::kNotFound, {}};
      if ((*active)->holder != holder) return Release{ReleaseKind::kForbidden, **active};
      Stmt s(db, "DELETE FROM reservations WHERE domain = ?");
      s.text(domain);
      if (auto r = run(s); !r) return std::move(r).error();
      return Release{ReleaseKind::kReleased, **active};
    });
  }

 private:
  Result<Db> connect() {
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
      return Error("open database " + path_ + ": " +
                   (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMillis);
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", kSchema}) {
      if (auto r = exec(db.get(), sql); !r) {
        return wrapError("open database " + path_, std::move(r).error());
      }
    }
    return db;
  }

  // A connection of the pool, or a new one; each is used by one thread at a time.
  Result<Db> take() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        Db db = std::move(idle_.back());
        idle_.pop_back();
        return db;
      }
    }
    return connect();
  }

  void giveBack(Db db) {
    std::lock_guard<std::mutex> lock(mu_);
    idle_.push_back(std::move(db));
  }

  // Runs `body` between BEGIN IMMEDIATE and COMMIT: the write lock is taken before the first
  // read, so two grants of one domain can never both see it free.
  template <typename T, typename Body>
  Result<T> inTransaction(Body body) {
    auto db = take();
    if (!db) return std::move(db).error();
    sqlite3* raw = db->get();
    if (auto r = exec(raw, "BEGIN IMMEDIATE"); !r) {
      giveBack(std::move(*db));
      return std::move(r).error();
    }
    Result<T> out = body(raw);
    if (out) {
      if (auto r = exec(raw, "COMMIT"); !r) out = std::move(r).error();
    }
    if (sqlite3_get_autocommit(raw) == 0) (void)exec(raw, "ROLLBACK");
    giveBack(std::move(*db));
    return out;
  }

  std::string path_;
  std::mutex mu_;
  std::vector<Db> idle_;
};

}  // namespace

Result<std::unique_ptr<ReservationStore>> openSqliteStore(const std::string& path) {
  auto store = std::make_unique<SqliteStore>(path);
  if (auto r = store->init(); !r) return std::move(r).error();
  return std::unique_ptr<ReservationStore>(std::move(store));
}

}  // namespace zellport
