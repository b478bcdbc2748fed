// A reservation registry on the loopback interface that answers every reservation with one
// status and body, optionally holding each request until the test lets it go.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zellport::testing {

class FakeRegistry {
 public:
  FakeRegistry(int status, std::string body, bool hold = false);
  ~FakeRegistry();  // lets held requests go, then stops
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Blocks until a reservation request has arrived.
  void waitForRequest();
  // Lets held requests be answered.
  void release();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool held_;
};

}  // namespace zellport::testing
