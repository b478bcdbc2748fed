// The registry's answer to a reservation that conflicts with an existing one (status 409).
#pragma once

#include <string>
#include <string_view>

namespace zellport {

struct ConflictAnswer {
  std::string error;  // member "error"
  std::string owner;  // member "owner"
};

// Reads a JSON object's "error" and "owner" members. A member name matches exactly or, failing
// that, without regard to ASCII letter case (of several such, the last one counts); a member
// that is missing, null or not a string leaves its field empty. A body that is empty, not JSON
// or not an object leaves both empty. Bytes that are not valid UTF-8 read as U+FFFD.
ConflictAnswer readConflict(std::string_view body);

// "<hostname> is already reserved by <owner>" when the owner is known, else the registry's
// error text alone when there is one, else "<hostname> is already reserved".
std::string conflictMessage(const std::string& hostname, const ConflictAnswer& answer);

}  // namespace zellport
