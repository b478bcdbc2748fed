// The reservation request: one POST to the registry before the tunnel opens.
#pragma once

#include <string>

#include "common/options.h"
#include "common/result.h"

namespace zellport {

// Reserves `hostname` for options.owner and options.duration at options.registryURL +
// "/v1/reservations", authorised by options.token. Succeeds on 200 or 201.
Result<void> reserveDomain(const std::string& hostname, const Options& options);

}  // namespace zellport
