// Test fixture: a registry over a temporary tokens file, a SQLite store and a clock the test
// moves by hand. Only the tests include it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "registryd/registry_api.h"
#include "registryd/sqlite_store.h"
#include "registryd/token_file.h"
#include "tests/support/temp_dir.h"

namespace zellport {

class RegistryFixture : public ::testing::Test {
 protected:
  static constexpr UnixNanos kStart = 1'800'000'000'000'000'000;  // 2027-01-15T08:00:00Z

  void SetUp() override {
    testing::writeFile(dir_.sub("tokens"), "ci token-ci\nbob token-bob\n");
    auto tokens = TokenFile::open(dir_.sub("tokens"));
    ASSERT_TRUE(tokens) << tokens.error().message();
    tokens_ = std::move(*tokens);
    auto store = openSqliteStore(dir_.sub("r.db"));
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
    ctx_.baseDomain = "example.com";
    ctx_.maxDuration = 24 * kHour;
    ctx_.tokens = tokens_.get();
    ctx_.store = store_.get();
    ctx_.clock = [this] { return now_; };
  }

  static std::string body(const std::string& domain, const std::string& duration,
                          const std::string& owner) {
    return R"({"domain":")" + domain + R"(","duration":")" + duration + R"(","owner":")" + owner +
           R"("})";
  }
  Reply reserve(const std::string& token, const std::string& domain, const std::string& owner,
                const std::string& duration = "1h0m0s") {
    return handleReserve(ctx_, "Bearer " + token, body(domain, duration, owner));
  }

  testing::TempDir dir_;
  std::unique_ptr<TokenFile> tokens_;
  std::unique_ptr<ReservationStore> store_;
  RegistryContext ctx_;
  UnixNanos now_ = kStart;
};

}  // namespace zellport
