// The sixteen options of the launcher: names, value kinds, help texts and the fields they set.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "cmd/zellport/flags.h"
#include "common/options.h"

namespace zellport {

// The field an option sets; its type decides the option's kind (text, integer, boolean,
// duration).
using FlagField =
    std::variant<std::string Options::*, int32_t Options::*, bool Options::*, Duration Options::*>;

struct FlagDefinition {
  std::string_view name;  // without dashes
  FlagField field;
  std::string_view help;
  bool showsDefault = true;  // the usage text never reveals the token's default
};

// All options, in their declared order.
std::span<const FlagDefinition> flagDefinitions();

// The option called exactly `name` (no abbreviations, case counts), or nullptr.
const FlagDefinition* findFlag(std::string_view name);

// The record before the command line is read: fixed defaults, the environment's values and the
// default cache directory.
Options defaultOptions(const FlagEnvironment& env);

}  // namespace zellport
