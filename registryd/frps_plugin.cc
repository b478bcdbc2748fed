#include "registryd/frps_plugin.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/quote.h"
#include "tunnel/hostname.h"

namespace zellport {
namespace {

using nlohmann::json;

Reply allow() {
  return jsonReply(200, R"({"reject":false,"unchange":true})");
}

Reply reject(const std::string& reason) {
  json j = {{"reject", true}, {"reject_reason", reason}};
  Reply r = jsonReply(200, j.dump(-1, ' ', false, json::error_handler_t::replace));
  r.logNote = "frps plugin: rejected: " + quote(reason);
  return r;
}

// The string at `path` inside `j`, or empty when any step is missing or of another type.
std::string stringAt(const json& j, std::initializer_list<const char*> path) {
  const json* cur = &j;
  for (const char* key : path) {
    if (!cur->is_object()) return {};
    auto it = cur->find(key);
    if (it == cur->end()) return {};
    cur = &*it;
  }
  return cur->is_string() ? cur->get<std::string>() : std::string();
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

// The hostnames a proxy asks for: its custom domains, and its subdomain under the base domain.
std::vector<std::string> requestedDomains(const RegistryContext& ctx, const json& content) {
  std::vector<std::string> out;
  auto it = content.find("custom_domains");
  if (it != content.end() && it->is_array()) {
    for (const auto& d : *it) {
      if (d.is_string()) out.push_back(lowerAscii(d.get<std::string>()));
    }
  }
  std::string sub = stringAt(content, {"subdomain"});
  if (!sub.empty()) out.push_back(lowerAscii(sub) + "." + ctx.baseDomain);
  return out;
}

Reply login(const RegistryContext& ctx, const json& content) {
  std::string token = stringAt(content, {"metas", "token"});
  if (token.empty() || !ctx.tokens->identify(token)) return reject("invalid token");
  return allow();
}

// Why `domain` may not be opened by `user` under `holder`, or nullopt when it may.
Result<std::optional<std::string>> refusal(const RegistryContext& ctx, const std::string& domain,
                                           const std::string& holder, const std::string& user) {
  auto found = ctx.store->lookup(domain, ctx.clock());
  if (!found) return std::move(found).error();
  if (!*found) return std::optional<std::string>(domain + " is not reserved");
  const Reservation& r = **found;
  if (r.holder != holder || sanitizeUser(r.owner) != user) {
    return std::optional<std::string>(domain + " is reserved by " + r.owner);
  }
  return std::optional<std::string>();
}

Reply newProxy(const RegistryContext& ctx, const json& content) {
  std::string token = stringAt(content, {"user", "metas", "token"});
  std::optional<std::string> holder;
  if (!token.empty()) holder = ctx.tokens->identify(token);
  if (!holder) return reject("invalid token");
  std::string user = stringAt(content, {"user", "user"});
  for (const std::string& domain : requestedDomains(ctx, content)) {
    auto why = refusal(ctx, domain, *holder, user);
    if (!why) {
      Reply r = reject("reservation lookup failed");
      r.logNote = "frps plugin: lookup " + quote(domain) + ": " + why.error().message();
      return r;
    }
    if (*why) return reject(**why);
  }
  return allow();
}

}  // namespace

Reply handleFrpsPlugin(const RegistryContext& ctx, std::string_view op, std::string_view body) {
  json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return reject("malformed plugin request");
  }
  std::string operation(op);
  if (operation.empty()) operation = stringAt(request, {"op"});
  json content = request.contains("content") ? request["content"] : json::object();
  if (operation == "Login") return login(ctx, content);
  if (operation == "NewProxy") return newProxy(ctx, content);
  return allow();
}

}  // namespace zellport
