#include "registryd/registry_api.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/quote.h"
#include "common/unicode.h"
#include "tunnel/hostname.h"

namespace zellport {
namespace {

using nlohmann::json;

// Owners come back in conflict answers and frps rejections that other people read.
constexpr size_t kMaxOwnerBytes = 256;

struct ReserveRequest {
  std::string domain;
  Duration duration = 0;
  std::string owner;
};

bool iequalsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The token of an "Authorization: Bearer TOKEN" header, or empty.
std::string_view bearerToken(std::string_view header) {
  header = trimSpace(header);
  constexpr std::string_view kScheme = "bearer";
  if (header.size() <= kScheme.size() || !iequalsAscii(header.substr(0, kScheme.size()), kScheme))
    return {};
  std::string_view rest = header.substr(kScheme.size());
  if (rest[0] != ' ' && rest[0] != '\t') return {};
  return trimSpace(rest);
}

// The name of the presented token, or the 401 answer.
Result<std::string> authenticate(const RegistryContext& ctx, std::string_view authorization) {
  std::string_view token = bearerToken(authorization);
  if (token.empty()) return Error("missing bearer token");
  auto name = ctx.tokens->identify(token);
  if (!name) return Error("unknown token");
  return *name;
}

Reply unauthorized(const Error& e) {
  return textReply(401, e.message());
}

Result<void> checkOwner(const std::string& owner) {
  if (trimSpace(owner).empty()) return Error("owner must not be empty");
  if (owner.size() > kMaxOwnerBytes) {
    return Error("owner is longer than " + std::to_string(kMaxOwnerBytes) + " bytes");
  }
  for (size_t i = 0; i < owner.size();) {
    DecodedRune r = decodeRune(owner, i);
    if (!r.valid || !isPrintable(r.rune))
      return Error("owner " + quote(owner) + " is not printable text");
    i += size_t(r.size);
  }
  return ok();
}

Result<std::string> stringMember(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return Error(std::string("missing \"") + name + "\"");
  if (!it->is_string()) return Error(std::string("\"") + name + "\" must be a string");
  return it->get<std::string>();
}

Result<ReserveRequest> parseReserve(const RegistryContext& ctx, std::string_view text) {
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return Error("request body must be a JSON object");
  }
  ReserveRequest req;
  auto domain = stringMember(body, "domain");
  if (!domain) return std::move(domain).error();
  auto durationText = stringMember(body, "duration");
  if (!durationText) return std::move(durationText).error();
  auto owner = stringMember(body, "owner");
  if (!owner) return std::move(owner).error();

  if (auto r = checkReservable(*domain, ctx.baseDomain); !r) return std::move(r).error();
  auto duration = durationFromText(*durationText);
  if (!duration) return Error("invalid duration " + quote(*durationText));
  if (*duration <= 0) return Error("duration must be positive, not " + *durationText);
  if (*duration > ctx.maxDuration) {
    return Error("duration " + durationToText(*duration) + " is longer than the maximum " +
                 durationToText(ctx.maxDuration));
  }
  if (auto r = checkOwner(*owner); !r) return std::move(r).error();
  req.domain = std::move(*domain);
  req.duration = *duration;
  req.owner = std::move(*owner);
  return req;
}

UnixNanos addSaturating(UnixNanos t, Duration d) {
  if (t > std::numeric_limits<UnixNanos>::max() - d) return std::numeric_limits<UnixNanos>::max();
  return t + d;
}

std::string dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

UnixNanos systemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Reply textReply(int status, std::string message) {
  return Reply{status, kText, std::move(message) + "\n", ""};
}

Reply jsonReply(int status, const std::string& json) {
  return Reply{status, kJson, json, ""};
}

std::string formatTime(UnixNanos t) {
  std::time_t secs = std::time_t(t / 1000000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Result<void> checkReservable(std::string_view domain, std::string_view baseDomain) {
  std::string suffix = "." + std::string(baseDomain);
  if (!domain.ends_with(suffix)) {
    return Error("domain " + quote(domain) + " is not under " + std::string(baseDomain));
  }
  std::string_view label = domain.substr(0, domain.size() - suffix.size());
  if (label.find('.') != std::string_view::npos) {
    return Error("only one subdomain label is supported under " + std::string(baseDomain));
  }
  if (!labelPattern(label)) return Error("invalid subdomain label " + quote(label));
  return ok();
}

Reply handleReserve(const RegistryContext& ctx, std::string_view authorization,
                    std::string_view body) {
  auto holder = authenticate(ctx, authorization);
  if (!holder) return unauthorized(holder.error());
  auto req = parseReserve(ctx, body);
  if (!req) return textReply(400, req.error().message());

  UnixNanos now = ctx.clock();
  Reservation wanted{req->domain, req->owner, *holder, addSaturating(now, req->duration)};
  auto grant = ctx.store->grant(wanted, now);
  if (!grant) {
    Reply r = textReply(500, "storage failure");
    r.logNote = "reserve " + req->domain + ": " + grant.error().message();
    return r;
  }
  const Reservation& cur = grant->current;
  if (grant->kind == GrantKind::kTaken) {
    json j = {{"error", cur.domain + " is already reserved by " + cur.owner},
              {"owner", cur.owner},
              {"expires", formatTime(cur.expiresAt)}};
    Reply r = jsonReply(409, dump(j));
    r.logNote = "refused " + cur.domain + " to " + quote(req->owner) + " (token " + *holder +
                "): held by " + quote(cur.owner);
    return r;
  }
  bool created = grant->kind == GrantKind::kCreated;
  json j = {{"domain", cur.domain}, {"owner", cur.owner}, {"expires", formatTime(cur.expiresAt)}};
  Reply r = jsonReply(created ? 201 : 200, dump(j));
  r.logNote = std::string(created ? "granted " : "renewed ") + cur.domain + " to " +
              quote(cur.owner) + " (token " + *holder + ") until " + formatTime(cur.expiresAt);
  return r;
}

Reply handleRelease(const RegistryContext& ctx, std::string_view authorization,
                    std::string_view domain) {
  auto holder = authenticate(ctx, authorization);
  if (!holder) return unauthorized(holder.error());
  if (auto r = checkReservable(domain, ctx.baseDomain); !r) {
    return textReply(400, r.error().message());
  }
  auto rel = ctx.store->release(domain, *holder, ctx.clock());
  if (!rel) {
    Reply r = textReply(500, "storage failure");
    r.logNote = "release " + std::string(domain) + ": " + rel.error().message();
    return r;
  }
  switch (rel->kind) {
    case ReleaseKind::kNotFound:
      return textReply(404, std::string(domain) + " is not reserved");
    case ReleaseKind::kForbidden:
      return textReply(403, std::string(domain) + " is reserved by " + rel->current.owner);
    case ReleaseKind::kReleased:
      break;
  }
  Reply r{204, "", "", ""};
  r.logNote = "released " + std::string(domain) + " (token " + *holder + ")";
  return r;
}

}  // namespace zellport
