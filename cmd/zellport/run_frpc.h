// Runs frpc in the foreground under the launcher's cancellation.
#pragma once

#include <string>

#include "cmd/zellport/cancellation.h"
#include "common/result.h"

namespace zellport {

// Starts `program` with "-c" and `configPath` (FrpcProcess::start) unless `cancel` has fired
// already ("context canceled"), and waits until it has ended and been collected. When the
// cancellation fires meanwhile, frpc alone gets SIGKILL. Returns frpc's outcome when it did
// not end with status 0; otherwise "context canceled" if the kill reached it; otherwise none.
Result<void> runFrpc(const std::string& program, const std::string& configPath,
                     Cancellation& cancel);

}  // namespace zellport
