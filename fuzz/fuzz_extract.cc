// The gzip + tar extractor over arbitrary bytes: never crashes, and writes nothing but the
// destination and its temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "provision/extract.h"

namespace {

std::string scratchDir() {
  static std::string dir = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zellport-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = scratchDir();
  const std::string archive = dir + "/archive.tar.gz";
  const std::string outDir = dir + "/out";
  std::filesystem::remove_all(outDir);
  std::filesystem::create_directory(outDir);
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  auto result = zellport::extractTarGzBinary(archive, "frpc", outDir + "/frpc");
  for (const auto& entry : std::filesystem::directory_iterator(outDir)) {
    std::string name = entry.path().filename().string();
    if (name != "frpc" && name != "frpc.tmp") std::abort();
    // A failed run leaves nothing but a temporary file after a failed rename, which cannot
    // happen here.
    if (!result) std::abort();
  }
  if (result && !std::filesystem::is_regular_file(outDir + "/frpc")) std::abort();
  return 0;
}
