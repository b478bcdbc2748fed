/*
 * Parses the data of a pax extended header record by record. nextRecord() checks the length prefix
 * and splits the key from the value, and parsePaxRecords() stores the values of known keys into
 * PaxRecords through a table of member pointers and drops unknown keys. Repeated GNU.sparse.offset
 * and GNU.sparse.numbytes records are joined into one comma list in sparseMap. A later record with
 * the same key overwrites an earlier one.
 */
#include "provision/tar_pax.h"

#include <optional>
#include <utility>

#include "provision/tar_header.h"

namespace zellport {
namespace {

struct PaxRecord {
  std::string_view key;
  std::string_view value;
};

// Splits the first record off `data`.
std::optional<PaxRecord> nextRecord(std::string_view& data) {
  size_t space = data.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  // The length covers the whole record, its own digits, the space and the newline; for example,
  // "11 path=ab\n" is 11 bytes.
  auto length = parseDecimal(data.substr(0, space));
  // The shortest possible record is "5 a=\n"; the length must also end past the space and stay
  // within the data.
  if (!length || *length < 5 || static_cast<uint64_t>(*length) > data.size() ||
      static_cast<size_t>(*length) <= space + 1) {
    return std::nullopt;
  }
  std::string_view record = data.substr(space + 1, static_cast<size_t>(*length) - space - 1);
  if (record.back() != '\n') return std::nullopt;
  record.remove_suffix(1);
  size_t equals = record.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  PaxRecord result{record.substr(0, equals), record.substr(equals + 1)};
  // NULs are refused in every key, and in the values of the four name keys.
  if (result.key.find('\0') != std::string_view::npos) return std::nullopt;
  bool isName = result.key == "path" || result.key == "linkpath" || result.key == "uname" ||
                result.key == "gname";
  if (isName && result.value.find('\0') != std::string_view::npos) return std::nullopt;
  // Only a well-formed record is consumed; on failure `data` is left as it was.
  data.remove_prefix(static_cast<size_t>(*length));
  return result;
}

std::string* fieldFor(PaxRecords& records, std::string_view key) {
  static constexpr std::pair<std::string_view, std::string PaxRecords::*> kFields[] = {
      {"path", &PaxRecords::path},
      {"linkpath", &PaxRecords::linkPath},
      {"size", &PaxRecords::size},
      {"GNU.sparse.major", &PaxRecords::sparseMajor},
      {"GNU.sparse.minor", &PaxRecords::sparseMinor},
      {"GNU.sparse.name", &PaxRecords::sparseName},
      {"GNU.sparse.size", &PaxRecords::sparseSize},
      {"GNU.sparse.realsize", &PaxRecords::sparseRealSize},
      {"GNU.sparse.map", &PaxRecords::sparseMap},
      {"GNU.sparse.numblocks", &PaxRecords::sparseNumBlocks},
  };
  for (const auto& [name, member] : kFields) {
    // Unknown keys give nullptr, and the caller drops their values.
    if (name == key) return &(records.*member);
  }
  return nullptr;
}

}  // namespace

Result<PaxRecords> parsePaxRecords(std::string_view data) {
  PaxRecords records;
  // Sparse format 0.0 repeats GNU.sparse.offset and GNU.sparse.numbytes, strictly in turn.
  std::string pairs;
  size_t pairValues = 0;
  while (!data.empty()) {
    auto record = nextRecord(data);
    if (!record) return invalidTarHeader();
    bool isOffset = record->key == "GNU.sparse.offset";
    if (isOffset || record->key == "GNU.sparse.numbytes") {
      bool expectOffset = pairValues % 2 == 0;
      // Records must alternate offset, numbytes, offset, and so on, and a comma in a value would
      // shift the joined list; for example, offset 0, numbytes 5 and offset 10 give pairValues 3
      // and "0,5,10".
      if (isOffset != expectOffset || record->value.find(',') != std::string_view::npos) {
        return invalidTarHeader();
      }
      if (pairValues++ > 0) pairs += ',';
      pairs += record->value;
    } else if (std::string* target = fieldFor(records, record->key)) {
      *target = std::string(record->value);
    }
  }
  // The joined pairs replace any GNU.sparse.map record; with no pairs, the map record stays.
  if (pairValues > 0) records.sparseMap = std::move(pairs);
  return records;
}

}  // namespace zellport
