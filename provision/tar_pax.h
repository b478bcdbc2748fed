// pax extended header records ("<length> <key>=<value>\n") as far as reading an archive
// needs them.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zellport {

// The records that change the next entry. An empty value counts as absent: the header
// block's own value stays.
struct PaxRecords {
  std::string path;
  std::string linkPath;
  std::string size;
  // GNU sparse files: versions 0.0 (offset/numbytes record pairs, gathered into
  // sparseMap), 0.1 (numblocks and map) and 1.0 (major, minor; the map precedes the data).
  std::string sparseMajor;
  std::string sparseMinor;
  std::string sparseName;
  std::string sparseSize;
  std::string sparseRealSize;
  std::string sparseMap;  // "offset,length,offset,length,..."
  std::string sparseNumBlocks;
};

// Parses the data of a pax extended header. Fails with "archive/tar: invalid tar header" on a
// malformed record, or on GNU.sparse.offset/numbytes records out of turn.
Result<PaxRecords> parsePaxRecords(std::string_view data);

}  // namespace zellport
