// The frps server plugin endpoint (frp 0.54.0 HTTP plugin protocol, ops Login and NewProxy):
// frps asks before it lets a client in and before it opens a proxy.
#pragma once

#include <string_view>

#include "registryd/registry_api.h"

namespace zellport {

// Answers one plugin request: `op` from the query ("Login", "NewProxy"; when empty, the body's
// "op"), `body` the JSON request. Always status 200 with {"reject":false,"unchange":true} or
// {"reject":true,"reject_reason":"..."}:
// - Login is rejected for a missing or unknown content.metas.token;
// - NewProxy is rejected unless the token content.user.metas.token is known and every custom
//   domain (and the subdomain under the base domain) has an active reservation under that
//   token whose owner's frp user name equals content.user.user;
// - other ops are allowed unchanged.
Reply handleFrpsPlugin(const RegistryContext& ctx, std::string_view op, std::string_view body);

}  // namespace zellport
