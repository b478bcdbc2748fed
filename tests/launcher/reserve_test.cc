// The reservation's place in the sequence, against a registry on the loopback interface.
#include <httplib.h>

#include <thread>

#include "tests/launcher/launcher_fixture.h"

namespace zellport::testing {
namespace {

// A registry that answers every reservation with `status` and `body`.
class FakeRegistry {
 public:
  FakeRegistry(int status, std::string body) {
    server_.Post("/v1/reservations",
                 [status, body](const httplib::Request&, httplib::Response& res) {
                   res.status = status;
                   res.set_content(body, "application/json");
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeRegistry() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

using ReserveTest = LauncherTest;

TEST_F(ReserveTest, AFailedReservationLeavesNoFileAndPrintsNothing) {
  FakeRegistry registry(409, "{\"owner\":\"bob\"}");
  env_["ZELLPORT_REGISTRY_URL"] = registry.url();
  ProcessResult result =
      run({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC, "--print-config"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err.rfind("zellport: ", 0), 0u) << result.err;
  EXPECT_EQ(result.out, "");
  expectTmpEmpty();
}

TEST_F(ReserveTest, PrintConfigNamesTheOwnerWhenReserving) {
  FakeRegistry registry(201, "{}");
  env_["ZELLPORT_REGISTRY_URL"] = registry.url();
  ProcessResult result =
      run({"-s", "app1", "-p", "8080", "--frpc", STANDIN_FRPC, "--print-config"});
  if (result.err.find("not available in this build") != std::string::npos) {
    GTEST_SKIP() << "this build has no reservation client";
  }
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string("server: example.com:7000\n"
                                    "local:  http://127.0.0.1:8080\n"
                                    "public: https://app1.example.com\n"
                                    "frpc:   ") +
                            STANDIN_FRPC +
                            "\nowner:  alice\n"
                            "Exposing http://127.0.0.1:8080 at https://app1.example.com\n");
  expectTmpEmpty();
}

}  // namespace
}  // namespace zellport::testing
