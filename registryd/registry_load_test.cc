// Black-box load tests: many HTTP clients against the real zellport-registry binary, on SQLite
// and on PostgreSQL (the PostgreSQL cases need ZELLPORT_TEST_PG_URL).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "registryd/registry_process.h"
#include "tests/support/temp_dir.h"

namespace zellport {
namespace {

using testing::TempDir;

std::string postgresUrl() {
  const char* url = std::getenv("ZELLPORT_TEST_PG_URL");
  return url != nullptr ? url : "";
}

// A label prefix of this run, so runs sharing one PostgreSQL database never meet.
std::string runPrefix() {
  std::random_device rd;
  return "l" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000);
}

const char* tokenOf(int client) {
  return client % 2 ? "token-bob" : "token-ci";
}

httplib::Result reserve(httplib::Client& cli, const std::string& token, const std::string& domain,
                        const std::string& owner) {
  return cli.Post(
      "/v1/reservations", {{"Authorization", "Bearer " + token}},
      R"({"domain":")" + domain + R"(","duration":"1h0m0s","owner":")" + owner + R"("})",
      "application/json");
}

class RegistryLoadTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres" && postgresUrl().empty()) {
      GTEST_SKIP() << "set ZELLPORT_TEST_PG_URL to test the registry on PostgreSQL";
    }
    testing::writeFile(dir_.sub("tokens"), "ci token-ci\nbob token-bob\n");
  }
  // Arguments that start a registry on this test's storage; a restart finds the same data.
  std::vector<std::string> args() const {
    std::vector<std::string> a = {"--listen", "127.0.0.1:0"};
    if (GetParam() == "postgres") a.insert(a.end(), {"--db", postgresUrl()});
    return a;
  }

  TempDir dir_;
  std::string prefix_ = runPrefix();
};

// 200 requests for one name from 32 threads, each request on a connection of its own, all
// released together: exactly one is granted, every other one is told who holds it.
TEST_P(RegistryLoadTest, TwoHundredClientsRacingForOneNameGetOneGrant) {
  RegistryProcess reg(dir_, args());
  ASSERT_GT(reg.port(), 0);
  constexpr int kThreads = 32, kRequests = 200;
  const std::string domain = prefix_ + "-race.example.com";
  std::atomic<int> next{0};
  std::latch start(kThreads);
  std::mutex mu;
  std::map<int, int> statuses;                // status (or -1: no answer) -> count
  std::map<std::string, int> conflictBodies;  // 409 body -> count
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = next++; i < kRequests; i = next++) {
        auto cli = reg.client();
        auto r = reserve(cli, tokenOf(i), domain, "owner" + std::to_string(i));
        std::lock_guard<std::mutex> lock(mu);
        ++statuses[r ? r->status : -1];
        if (r && r->status == 409) ++conflictBodies[r->body];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(statuses, (std::map<int, int>{{201, 1}, {409, kRequests - 1}}));
  // Every conflict names the same holder.
  ASSERT_EQ(conflictBodies.size(), 1u);
  EXPECT_NE(conflictBodies.begin()->first.find(R"("owner":"owner)"), std::string::npos)
      << conflictBodies.begin()->first;
}

// Clients grant distinct names as fast as they can; the registry is killed with SIGKILL while
// they do, then started again on the same storage. Every grant a client was told about (201)
// survives: its owner renews it (200) and anyone else is refused (409).
TEST_P(RegistryLoadTest, AKilledRegistryKeepsEveryGrantItAnswered) {
  constexpr int kClients = 6;
  constexpr int kGrantsBeforeKill = 250;
  constexpr int kMaxPerClient = 5000;  // ends the load should the kill never come
  struct Granted {
    std::string domain, owner, token;
  };
  std::vector<std::vector<Granted>> granted(kClients);
  std::atomic<int> total{0}, finished{0}, unexpected{0};
  {
    RegistryProcess reg(dir_, args());
    ASSERT_GT(reg.port(), 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        auto cli = reg.client();
        cli.set_keep_alive(true);
        cli.set_tcp_nodelay(true);
        std::string owner = "owner" + std::to_string(c);
        for (int i = 0; i < kMaxPerClient; ++i) {
          std::string domain =
              prefix_ + "-" + std::to_string(c) + "-" + std::to_string(i) + ".example.com";
          auto r = reserve(cli, tokenOf(c), domain, owner);
          if (!r) break;  // the registry is gone
          if (r->status != 201) {
            ++unexpected;
            break;
          }
          granted[c].push_back({domain, owner, tokenOf(c)});
          ++total;
        }
        ++finished;
      });
    }
    while (total < kGrantsBeforeKill && finished < kClients) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto killed = reg.stop(SIGKILL);
    for (auto& t : clients) t.join();
    EXPECT_EQ(killed.termSignal, SIGKILL);
  }
  EXPECT_EQ(unexpected.load(), 0);
  ASSERT_GE(total.load(), kGrantsBeforeKill);

  RegistryProcess again(dir_, args());
  ASSERT_GT(again.port(), 0);
  auto cli = again.client();
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  int checked = 0;
  for (const auto& list : granted) {
    for (const Granted& g : list) {
      auto renewed = reserve(cli, g.token, g.domain, g.owner);
      ASSERT_TRUE(renewed) << g.domain;
      EXPECT_EQ(renewed->status, 200) << g.domain;
      auto refused = reserve(cli, "token-ci", g.domain, "intruder");
      ASSERT_TRUE(refused) << g.domain;
      EXPECT_EQ(refused->status, 409) << g.domain;
      ++checked;
    }
  }
  EXPECT_EQ(checked, total.load());
}

INSTANTIATE_TEST_SUITE_P(Backends, RegistryLoadTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zellport
