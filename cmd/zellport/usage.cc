/*
 * Builds the usage text from the flag table. Each FlagField is a variant of pointers to Options
 * members, and std::visit picks, by member type, both the kind word and how the default is
 * written. Only pointers are sorted, so the table's own order is untouched.
 */
#include "cmd/zellport/usage.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "cmd/zellport/flag_table.h"
#include "common/quote.h"

namespace zellport {
namespace {

// The word after the option name that says what kind of value it takes; booleans have none.
std::string_view kindWord(const FlagField& field) {
  return std::visit(
      [](auto member) -> std::string_view {
        using Value = std::decay_t<decltype(Options{}.*member)>;
        // Each test is if constexpr, so the lambda returns at the first branch that matches the
        // member's type; any other type, such as a bool, gets "" and the option prints without a
        // word.
        if constexpr (std::is_same_v<Value, std::string>) return "string";
        if constexpr (std::is_same_v<Value, int32_t>) return "int";
        if constexpr (std::is_same_v<Value, Duration>) return "duration";
        return "";
      },
      field);
}

// " (default ...)" for a default other than the zero text of its kind, else "".
std::string defaultPart(const FlagField& field, const Options& defaults) {
  return std::visit(
      [&defaults](auto member) -> std::string {
        // The default is read from `defaults` through the member pointer. An int default of 7000
        // gives " (default 7000)", while 0 gives "".
        const auto& value = defaults.*member;
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          return value.empty() ? "" : " (default " + quote(value) + ")";
        } else if constexpr (std::is_same_v<Value, int32_t>) {
          return value == 0 ? "" : " (default " + std::to_string(value) + ")";
        } else if constexpr (std::is_same_v<Value, Duration>) {
          return value == 0 ? "" : " (default " + durationToText(value) + ")";
        } else {
          return "";
        }
      },
      field);
}

}  // namespace

std::string usageText(std::string_view program, const Options& defaults) {
  std::vector<const FlagDefinition*> sorted;
  for (const FlagDefinition& flag : flagDefinitions()) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(),
            [](const FlagDefinition* a, const FlagDefinition* b) { return a->name < b->name; });

  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const FlagDefinition* flag : sorted) {
    text += "  -" + std::string(flag->name);
    std::string_view word = kindWord(flag->field);
    if (!word.empty()) text += " " + std::string(word);
    text += "\n    \t" + std::string(flag->help);
    // showsDefault can hide a default altogether, as for the token; when it is set, defaultPart
    // still drops zero values.
    if (flag->showsDefault) text += defaultPart(flag->field, defaults);
    text += "\n";
  }
  return text;
}

}  // namespace zellport
