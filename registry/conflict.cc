#include "registry/conflict.h"

#include <nlohmann/json.hpp>

#include "common/unicode.h"

namespace zellport {
namespace {

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The JSON reader refuses text that is not UTF-8; a registry that sends some still has its
// texts read, with U+FFFD in place of each bad byte.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (r.valid) {
      out.append(text.substr(pos, r.size));
      pos += r.size;
    } else {
      appendRune(out, kReplacementChar);
      pos += 1;
    }
  }
  return out;
}

// The member of `object` that stands for `name`: the exact name if present, else the last one
// that matches it without regard to case.
const nlohmann::ordered_json* findMember(const nlohmann::ordered_json& object,
                                         std::string_view name) {
  if (auto it = object.find(std::string(name)); it != object.end()) return &*it;
  const nlohmann::ordered_json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFoldAscii(it.key(), name)) found = &it.value();
  }
  return found;
}

std::string stringMember(const nlohmann::ordered_json& object, std::string_view name) {
  const nlohmann::ordered_json* member = findMember(object, name);
  return member != nullptr && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

ConflictAnswer readConflict(std::string_view body) {
  ConflictAnswer answer;
  // Without exceptions: a body that is not JSON gives a "discarded" value.
  try {
    auto doc = nlohmann::ordered_json::parse(validUtf8(body), nullptr, false);
    if (!doc.is_object()) return answer;
    answer.error = stringMember(doc, "error");
    answer.owner = stringMember(doc, "owner");
  } catch (const std::exception&) {
    return ConflictAnswer{};
  }
  return answer;
}

std::string conflictMessage(const std::string& hostname, const ConflictAnswer& answer) {
  if (!answer.owner.empty()) return hostname + " is already reserved by " + answer.owner;
  if (!answer.error.empty()) return answer.error;
  return hostname + " is already reserved";
}

}  // namespace zellport
