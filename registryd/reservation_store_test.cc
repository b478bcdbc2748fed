#include "registryd/reservation_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "registryd/postgres_store.h"
#include "registryd/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::TempDir;

constexpr UnixNanos kNow = 1'000'000'000'000;
constexpr UnixNanos kHourNs = 3'600'000'000'000;

// A PostgreSQL server for the tests, e.g. "postgresql://postgres@127.0.0.1/postgres"; the
// PostgreSQL cases are skipped without it.
std::string postgresUrl() {
  const char* url = std::getenv("ZELLPORT_TEST_PG_URL");
  return url != nullptr ? url : "";
}

// Each test works on names of its own, so runs against a shared database do not meet.
std::string uniqueDomain() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return "t" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000) + "-" +
         std::to_string(counter++) + ".example.com";
}

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres" && postgresUrl().empty()) {
      GTEST_SKIP() << "set ZELLPORT_TEST_PG_URL to test the PostgreSQL store";
    }
    auto s = open();
    ASSERT_TRUE(s) << s.error().message();
    store_ = std::move(*s);
  }
  Result<std::unique_ptr<ReservationStore>> open() {
    return GetParam() == "postgres" ? openPostgresStore(postgresUrl())
                                    : openSqliteStore(dir_.sub("r.db"));
  }
  Reservation want(const std::string& owner, const std::string& holder, UnixNanos until) {
    return Reservation{domain_, owner, holder, until};
  }
  GrantKind grant(const Reservation& r, UnixNanos now = kNow) {
    auto g = store_->grant(r, now);
    EXPECT_TRUE(g) << g.error().message();
    return g ? g->kind : GrantKind::kTaken;
  }
  std::optional<Reservation> lookup(UnixNanos now) {
    auto found = store_->lookup(domain_, now);
    EXPECT_TRUE(found) << found.error().message();
    return found ? *found : std::nullopt;
  }

  TempDir dir_;
  std::string domain_ = uniqueDomain();
  std::unique_ptr<ReservationStore> store_;
};

TEST_P(StoreTest, GrantsRenewsAndRefuses) {
  EXPECT_EQ(grant(want("alice", "ci", kNow + kHourNs)), GrantKind::kCreated);
  EXPECT_EQ(grant(want("alice", "ci", kNow + 2 * kHourNs)), GrantKind::kRenewed);
  auto found = lookup(kNow);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->expiresAt, kNow + 2 * kHourNs);

  // The same owner under another token, and another owner under the same token, are others.
  auto taken = store_->grant(want("alice", "bob", kNow + kHourNs), kNow);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, GrantKind::kTaken);
  EXPECT_EQ(taken->current.owner, "alice");
  EXPECT_EQ(taken->current.expiresAt, kNow + 2 * kHourNs);
  EXPECT_EQ(grant(want("mallory", "ci", kNow + kHourNs)), GrantKind::kTaken);
}

TEST_P(StoreTest, AnExpiredReservationIsFree) {
  EXPECT_EQ(grant(want("alice", "ci", kNow + 10)), GrantKind::kCreated);
  EXPECT_EQ(grant(want("bob", "bob", kNow + kHourNs), kNow + 9), GrantKind::kTaken);
  EXPECT_EQ(grant(want("bob", "bob", kNow + kHourNs), kNow + 10), GrantKind::kCreated);
  auto found = lookup(kNow + 10);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->owner, "bob");
  EXPECT_EQ(found->holder, "bob");
  EXPECT_FALSE(lookup(kNow + kHourNs));
}

TEST_P(StoreTest, ReleaseOnlyByTheHolder) {
  auto none = store_->release(domain_, "ci", kNow);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, ReleaseKind::kNotFound);
  grant(want("alice", "ci", kNow + kHourNs));
  auto other = store_->release(domain_, "bob", kNow);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, ReleaseKind::kForbidden);
  EXPECT_EQ(other->current.owner, "alice");
  auto mine = store_->release(domain_, "ci", kNow);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->kind, ReleaseKind::kReleased);
  EXPECT_EQ(grant(want("bob", "bob", kNow + kHourNs)), GrantKind::kCreated);
  // An expired reservation is not there to release.
  auto expired = store_->release(domain_, "bob", kNow + kHourNs);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->kind, ReleaseKind::kNotFound);
}

TEST_P(StoreTest, ReservationsOutliveTheStore) {
  grant(want("alice", "ci", kNow + kHourNs));
  store_.reset();
  auto again = open();
  ASSERT_TRUE(again);
  store_ = std::move(*again);
  auto found = lookup(kNow);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->owner, "alice");
}

// Racers through one store (its connection pool) and through stores of their own (as separate
// processes would) both get exactly one grant, for a free name and for an expired one.
TEST_P(StoreTest, ManyRacersForOneNameGetExactlyOneGrant) {
  for (bool ownStore : {false, true}) {
    for (bool expiredFirst : {false, true}) {
      std::string domain = uniqueDomain();
      if (expiredFirst) {
        ASSERT_TRUE(store_->grant(Reservation{domain, "old", "old", kNow}, kNow - 1));
      }
      constexpr int kRacers = 16;
      std::atomic<int> created{0}, taken{0}, failed{0};
      std::vector<std::thread> racers;
      for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&, i] {
          std::unique_ptr<ReservationStore> own;
          ReservationStore* store = store_.get();
          if (ownStore) {
            auto s = open();
            if (!s) {
              ++failed;
              return;
            }
            own = std::move(*s);
            store = own.get();
          }
          std::string who = "owner" + std::to_string(i);
          auto g = store->grant(Reservation{domain, who, who, kNow + kHourNs}, kNow);
          if (!g) {
            ++failed;
          } else if (g->kind == GrantKind::kCreated) {
            ++created;
          } else if (g->kind == GrantKind::kTaken) {
            ++taken;
          }
        });
      }
      for (auto& t : racers) t.join();
      std::string what = std::string(ownStore ? "own stores" : "one store") +
                         (expiredFirst ? ", expired name" : ", free name");
      EXPECT_EQ(failed.load(), 0) << what;
      EXPECT_EQ(created.load(), 1) << what;
      EXPECT_EQ(taken.load(), kRacers - 1) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(OpenReservationStore, FailuresSayWhat) {
  auto sqlite = openReservationStore("/nonexistent-dir/r.db");
  ASSERT_FALSE(sqlite);
  EXPECT_EQ(sqlite.error().message(),
            "open database /nonexistent-dir/r.db: unable to open database file");
  // Nothing listens on port 1; the password stays out of the message.
  auto pg = openReservationStore("postgresql://u:hunter2@127.0.0.1:1/db?connect_timeout=5");
  ASSERT_FALSE(pg);
  EXPECT_TRUE(pg.error().message().starts_with("connect to postgres: ")) << pg.error().message();
  EXPECT_EQ(pg.error().message().find("hunter2"), std::string::npos) << pg.error().message();
}

}  // namespace
}  // namespace zellport
