// Builders of tar and gzip data for the tests of the archive readers; used only by tests.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "provision/extract.h"

namespace zellport::testing {

enum class TarLayout { kUstar, kGnu, kV7 };

struct TarFields {
  std::string name;
  char type = '0';
  int64_t size = 0;
  std::string linkName = {};
  std::string prefix = {};  // ustar only
  TarLayout layout = TarLayout::kUstar;
  bool base256Size = false;
  bool signedChecksum = false;  // store the sum of the bytes taken as signed
};

// Writes `value` as a NUL-terminated octal field of `width` bytes at `at`.
inline void putOctal(std::string& block, size_t at, size_t width, int64_t value) {
  std::snprintf(block.data() + at, width, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
}

// Writes `value` in base-256 (two's complement for negative values) into `width` bytes.
inline void putBase256(std::string& block, size_t at, size_t width, int64_t value) {
  int64_t rest = value;
  for (size_t i = width; i-- > 1;) {
    block[at + i] = static_cast<char>(rest & 0xff);
    rest >>= 8;  // arithmetic: a negative value keeps its sign bits
  }
  block[at] = static_cast<char>(value < 0 ? 0xff : 0x80);
}

inline void putText(std::string& block, size_t at, size_t width, const std::string& text) {
  std::memcpy(block.data() + at, text.data(), std::min(width, text.size()));
}

// Computes and stores the header checksum of a 512-byte block.
inline void setChecksum(std::string& block, bool signedSum = false) {
  std::memset(block.data() + 148, ' ', 8);
  int64_t sum = 0;
  for (char c : block)
    sum += signedSum ? static_cast<signed char>(c) : static_cast<unsigned char>(c);
  std::snprintf(block.data() + 148, 8, "%06llo", static_cast<unsigned long long>(sum & 0777777));
  block[154] = '\0';
  block[155] = ' ';
  if (sum < 0) throw std::logic_error("negative checksum; use another fixture");
}

inline std::string tarHeader(const TarFields& f) {
  std::string block(512, '\0');
  putText(block, 0, 100, f.name);
  putOctal(block, 100, 8, f.type == '5' ? 0755 : 0644);
  putOctal(block, 108, 8, 1000);
  putOctal(block, 116, 8, 1000);
  if (f.base256Size) {
    putBase256(block, 124, 12, f.size);
  } else {
    putOctal(block, 124, 12, f.size);
  }
  putOctal(block, 136, 12, 1700000000);
  block[156] = f.type;
  putText(block, 157, 100, f.linkName);
  if (f.layout == TarLayout::kUstar) {
    putText(block, 257, 8,
            std::string("ustar\0"
                        "00",
                        8));
    putText(block, 345, 155, f.prefix);
  } else if (f.layout == TarLayout::kGnu) {
    putText(block, 257, 8, std::string("ustar  \0", 8));
  }
  if (f.layout != TarLayout::kV7) {
    putText(block, 265, 32, "user");
    putText(block, 297, 32, "group");
  }
  setChecksum(block, f.signedChecksum);
  return block;
}

inline std::string padToBlock(std::string data) {
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

// "<length> <key>=<value>\n", the length counting itself.
inline std::string paxRecord(const std::string& key, const std::string& value) {
  size_t body = key.size() + value.size() + 3;  // space, '=', newline
  size_t length = body + 1;
  while (std::to_string(length).size() + body != length) ++length;
  return std::to_string(length) + " " + key + "=" + value + "\n";
}

using Records = std::vector<std::pair<std::string, std::string>>;

// A tar archive assembled entry by entry.
class TarBuilder {
 public:
  // A header followed by `content`, padded; `size` of the fields is set to the content's.
  TarBuilder& entry(TarFields fields, const std::string& content = "") {
    fields.size = static_cast<int64_t>(content.size());
    return header(fields).raw(padToBlock(content));
  }
  TarBuilder& header(const TarFields& fields) { return raw(tarHeader(fields)); }
  TarBuilder& file(const std::string& name, const std::string& content) {
    return entry({.name = name}, content);
  }
  TarBuilder& dir(const std::string& name) { return entry({.name = name, .type = '5'}); }
  TarBuilder& symlink(const std::string& name, const std::string& target) {
    return entry({.name = name, .type = '2', .linkName = target});
  }
  TarBuilder& pax(const Records& records, char type = 'x',
                  const std::string& name = "PaxHeaders/entry") {
    std::string data;
    for (const auto& [key, value] : records) data += paxRecord(key, value);
    return entry({.name = name, .type = type}, data);
  }
  TarBuilder& gnuLong(char type, const std::string& value) {
    return entry({.name = "././@LongLink", .type = type, .layout = TarLayout::kGnu},
                 value + std::string(1, '\0'));
  }
  TarBuilder& raw(const std::string& bytes) {
    data_ += bytes;
    return *this;
  }
  TarBuilder& end() { return raw(std::string(1024, '\0')); }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

// A sparse file: the regions that hold data, and its full length.
struct SparseFixture {
  struct Region {
    int64_t offset;
    std::string data;
  };
  std::vector<Region> regions;
  int64_t size;

  std::string stored() const {
    std::string out;
    for (const auto& r : regions) out += r.data;
    return out;
  }
  std::string content() const {
    std::string out(static_cast<size_t>(size), '\0');
    for (const auto& r : regions) out.replace(static_cast<size_t>(r.offset), r.data.size(), r.data);
    return out;
  }
};

// An old GNU sparse entry ('S'), with extension blocks when there are more than 4 regions.
inline std::string oldGnuSparse(const std::string& name, const SparseFixture& f) {
  std::string stored = f.stored();
  TarFields fields{.name = name,
                   .type = 'S',
                   .size = static_cast<int64_t>(stored.size()),
                   .layout = TarLayout::kGnu};
  std::string block = tarHeader(fields);
  putOctal(block, 483, 12, f.size);
  std::vector<std::string> blocks{block};
  size_t at = 386;
  size_t slots = 4;
  for (const auto& r : f.regions) {
    if (slots == 0) {
      blocks.back()[blocks.size() == 1 ? 482 : 504] = 1;
      blocks.emplace_back(512, '\0');
      at = 0;
      slots = 21;
    }
    putOctal(blocks.back(), at, 12, r.offset);
    putOctal(blocks.back(), at + 12, 12, static_cast<int64_t>(r.data.size()));
    at += 24;
    --slots;
  }
  setChecksum(blocks.front());
  std::string out;
  for (const auto& b : blocks) out += b;
  return out + padToBlock(stored);
}

inline std::string sparseMapList(const SparseFixture& f) {
  std::string map;
  for (const auto& r : f.regions) {
    if (!map.empty()) map += ",";
    map += std::to_string(r.offset) + "," + std::to_string(r.data.size());
  }
  return map;
}

// A pax sparse entry of format "0.0", "0.1" or "1.0"; the header block itself holds
// `storedName`, the pax records the real name where the format has one.
inline std::string paxSparse(const std::string& version, const std::string& name,
                             const SparseFixture& f) {
  TarBuilder tar;
  std::string count = std::to_string(f.regions.size());
  std::string size = std::to_string(f.size);
  std::string data = f.stored();
  Records records;
  if (version == "0.0") {
    records = {{"path", name}, {"GNU.sparse.size", size}, {"GNU.sparse.numblocks", count}};
    for (const auto& r : f.regions) {
      records.push_back({"GNU.sparse.offset", std::to_string(r.offset)});
      records.push_back({"GNU.sparse.numbytes", std::to_string(r.data.size())});
    }
  } else if (version == "0.1") {
    records = {{"path", name},
               {"GNU.sparse.size", size},
               {"GNU.sparse.numblocks", count},
               {"GNU.sparse.map", sparseMapList(f)}};
  } else {
    records = {{"GNU.sparse.major", "1"},
               {"GNU.sparse.minor", "0"},
               {"GNU.sparse.name", name},
               {"GNU.sparse.realsize", size}};
    std::string map = count + "\n";
    for (const auto& r : f.regions) {
      map += std::to_string(r.offset) + "\n" + std::to_string(r.data.size()) + "\n";
    }
    data = padToBlock(map) + data;
  }
  tar.pax(records).entry({.name = "GNUSparseFile.0/stored"}, data);
  return tar.str();
}

// One gzip member of `data`, written by zlib; `header` adds optional header fields.
inline std::string gzipMember(const std::string& data, gz_header* header = nullptr) {
  z_stream s{};
  if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  if (header != nullptr) deflateSetHeader(&s, header);
  std::string out(deflateBound(&s, data.size()) + 1024, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  int ret = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// A byte stream over a string, handing out at most `chunk` bytes per read, optionally failing
// with `error` once the data is used up instead of reporting the end.
class StringReader final : public ByteReader {
 public:
  explicit StringReader(std::string data, size_t chunk = SIZE_MAX, std::string error = "")
      : data_(std::move(data)), chunk_(chunk), error_(std::move(error)) {}
  Result<size_t> read(char* buf, size_t size) override {
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    if (n == 0 && size > 0 && !error_.empty()) return Error(error_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  size_t position() const { return pos_; }

 private:
  std::string data_;
  size_t chunk_;
  std::string error_;
  size_t pos_ = 0;
};

// Everything `reader` yields until its end, or its failure's text prefixed with "error: ".
inline std::string readAll(ByteReader& reader, size_t bufferSize = 4096) {
  std::string out;
  std::string buf(bufferSize, '\0');
  for (;;) {
    auto n = reader.read(buf.data(), buf.size());
    if (!n) return "error: " + n.error().message();
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

}  // namespace zellport::testing
