#include "cmd/zellport/run_frpc.h"

#include <atomic>

#include "tunnel/frpc_process.h"

namespace zellport {

Result<void> runFrpc(const std::string& program, const std::string& configPath,
                     Cancellation& cancel) {
  if (cancel.fired()) return Error("context canceled");
  auto started = FrpcProcess::start(program, configPath);
  if (!started) return std::move(started).error();
  FrpcProcess& frpc = **started;

  // A signal that came after the test above kills frpc as soon as the action is in place.
  std::atomic<bool> killed{false};
  cancel.onFire([&] {
    if (frpc.kill()) killed.store(true);
  });
  Result<void> outcome = frpc.wait();
  cancel.clearOnFire();

  if (!outcome) return outcome;
  if (killed.load()) return Error("context canceled");
  return ok();
}

}  // namespace zellport
