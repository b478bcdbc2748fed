/*
 * Exercises the SQLite reservation store through the ReservationStore interface: grants that
 * create, renew or are refused; expiry at the reservation's own end time; release limited to the
 * holder; reservations that survive reopening the file; the open error text; and concurrent grants
 * for one name. Each fixture test opens a fresh database in its own temporary directory, so no
 * rows carry over between tests. Every time is an explicit UnixNanos argument, so the expiry cases
 * can pick their instants exactly.
 */
#include "registryd/sqlite_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::TempDir;

// The fixed instant is 1000 seconds in nanoseconds, and kHourNs is 3600 seconds in nanoseconds.
constexpr UnixNanos kNow = 1'000'000'000'000;
constexpr UnixNanos kHourNs = 3'600'000'000'000;

// Every fixture reservation names the same domain, so each grant competes with the ones before it.
// The arguments fill the remaining fields in order: owner, holder and expiry.
Reservation want(const std::string& owner, const std::string& holder, UnixNanos until) {
  return Reservation{"app1.example.com", owner, holder, until};
}

class SqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = openSqliteStore(dir_.sub("r.db"));
    ASSERT_TRUE(s) << s.error().message();
    store_ = std::move(*s);
  }
  // After a store error this returns kTaken, so a test expecting kCreated or kRenewed fails there
  // as well.
  GrantKind grant(const Reservation& r, UnixNanos now = kNow) {
    auto g = store_->grant(r, now);
    EXPECT_TRUE(g) << g.error().message();
    return g ? g->kind : GrantKind::kTaken;
  }

  TempDir dir_;
  std::unique_ptr<ReservationStore> store_;
};

// Renewal needs both owner and holder to match. The second grant moves the expiry from kNow+1h to
// kNow+2h, and lookup reports the new value.
TEST_F(SqliteStoreTest, GrantsRenewsAndRefuses) {
  EXPECT_EQ(grant(want("alice", "ci", kNow + kHourNs)), GrantKind::kCreated);
  EXPECT_EQ(grant(want("alice", "ci", kNow + 2 * kHourNs)), GrantKind::kRenewed);
  auto found = store_->lookup("app1.example.com", kNow);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->expiresAt, kNow + 2 * kHourNs);

  // The same owner under another token, and another owner under the same token, are others.
  auto taken = store_->grant(want("alice", "bob", kNow + kHourNs), kNow);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, GrantKind::kTaken);
  EXPECT_EQ(taken->current.owner, "alice");
  EXPECT_EQ(grant(want("mallory", "ci", kNow + kHourNs)), GrantKind::kTaken);
}

TEST_F(SqliteStoreTest, AnExpiredReservationIsFree) {
  EXPECT_EQ(grant(want("alice", "ci", kNow + 10)), GrantKind::kCreated);
  // The first reservation ends at kNow+10. At kNow+9 it still blocks bob, and at kNow+10 it counts
  // as expired, so the end instant itself is already free.
  EXPECT_EQ(grant(want("bob", "bob", kNow + kHourNs), kNow + 9), GrantKind::kTaken);
  EXPECT_EQ(grant(want("bob", "bob", kNow + kHourNs), kNow + 10), GrantKind::kCreated);
  auto found = store_->lookup("app1.example.com", kNow + 10);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->owner, "bob");
  // At kNow+1h bob's own reservation, which lasts until kNow+1h, has also ended. Lookup then
  // succeeds with an empty optional rather than an error.
  auto none = store_->lookup("app1.example.com", kNow + kHourNs);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(SqliteStoreTest, ReleaseOnlyByTheHolder) {
  auto none = store_->release("app1.example.com", "ci", kNow);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, ReleaseKind::kNotFound);
  grant(want("alice", "ci", kNow + kHourNs));
  // A release by a different holder is refused with kForbidden and reports the current
  // reservation. Afterwards the real holder's release frees the name for bob.
  auto other = store_->release("app1.example.com", "bob", kNow);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, ReleaseKind::kForbidden);
  EXPECT_EQ(other->current.owner, "alice");
  auto mine = store_->release("app1.example.com", "ci", kNow);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->kind, ReleaseKind::kReleased);
  EXPECT_EQ(grant(want("bob", "bob", kNow + kHourNs)), GrantKind::kCreated);
}

TEST_F(SqliteStoreTest, ReservationsOutliveTheStore) {
  grant(want("alice", "ci", kNow + kHourNs));
  // Resetting closes the store before the same file is reopened, so the lookup can only succeed
  // from data on disk.
  store_.reset();
  auto again = openSqliteStore(dir_.sub("r.db"));
  ASSERT_TRUE(again);
  auto found = (*again)->lookup("app1.example.com", kNow);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->owner, "alice");
}

TEST(SqliteStore, OpenFailsWithTheReason) {
  auto s = openSqliteStore("/nonexistent-dir/r.db");
  ASSERT_FALSE(s);
  // The expected text ends with SQLite's own reason for a directory that does not exist.
  EXPECT_EQ(s.error().message(),
            "open database /nonexistent-dir/r.db: unable to open database file");
}

// Racers through one store (its connection pool) and through stores of their own (as separate
// processes would) both get exactly one grant.
TEST(SqliteStore, ManyRacersForOneNameGetExactlyOneGrant) {
  // Both rounds share one database file. Each round uses its own domain, so the first round's
  // grant cannot decide the second.
  TempDir dir;
  auto shared = openSqliteStore(dir.sub("r.db"));
  ASSERT_TRUE(shared);
  for (bool ownStore : {false, true}) {
    std::string domain = ownStore ? "own.example.com" : "shared.example.com";
    constexpr int kRacers = 16;
    std::atomic<int> created{0}, taken{0}, failed{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.emplace_back([&, i] {
        std::unique_ptr<ReservationStore> own;
        ReservationStore* store = shared->get();
        // With ownStore, each thread opens its own store on the same file, so the single grant
        // cannot rest on state inside one store object.
        if (ownStore) {
          auto s = openSqliteStore(dir.sub("r.db"));
          if (!s) {
            ++failed;
            return;
          }
          own = std::move(*s);
          store = own.get();
        }
        // Each racer has a distinct owner and holder, so no grant can be a renewal. A kRenewed
        // result would be counted nowhere and make the totals fail.
        std::string who = "owner" + std::to_string(i);
        auto g = store->grant(Reservation{domain, who, who, kNow + kHourNs}, kNow);
        if (!g)
          ++failed;
        else if (g->kind == GrantKind::kCreated)
          ++created;
        else if (g->kind == GrantKind::kTaken)
          ++taken;
      });
    }
    for (auto& t : racers) t.join();
    EXPECT_EQ(failed.load(), 0) << domain;
    EXPECT_EQ(created.load(), 1) << domain;
    EXPECT_EQ(taken.load(), kRacers - 1) << domain;
  }
}

}  // namespace
}  // namespace zellport
