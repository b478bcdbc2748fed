/*
 * Serves reservations over HTTP on a loopback port chosen at bind time, using a thread of its own.
 * The handler marks the request as arrived and then waits on the same condition variable until
 * held_ is cleared. This lets waitForRequest and release coordinate with it through one mutex.
 */
#include "tests/launcher/fake_registry.h"

#include <chrono>

namespace zellport::testing {

FakeRegistry::FakeRegistry(int status, std::string body, bool hold) : held_(hold) {
  server_.Post("/v1/reservations",
               [this, status, body](const httplib::Request&, httplib::Response& res) {
                 std::unique_lock<std::mutex> lock(mutex_);
                 arrived_ = true;
                 changed_.notify_all();
                 // The wait releases mutex_, so release() can run. Without a hold it returns at
                 // once.
                 changed_.wait(lock, [this] { return !held_; });
                 res.status = status;
                 res.set_content(body, "application/json");
               });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeRegistry::~FakeRegistry() {
  // Releasing first lets a held handler finish, so stop and join do not hang.
  release();
  server_.stop();
  thread_.join();
}

void FakeRegistry::waitForRequest() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return arrived_; });
}

void FakeRegistry::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

}  // namespace zellport::testing
