/*
 * Maps the compile target to the processor name used in the release archive names and builds the
 * archive file name from it. Non-Linux targets and unlisted processors get a failure asking for an
 * explicit program path.
 */
#include "provision/platform.h"

namespace zellport {
namespace {

// The processor name frp gives its Linux archives for the target this file is compiled for,
// or nullptr.
constexpr const char* targetProcessor() {
#if !defined(__linux__)
  return nullptr;
#elif defined(__x86_64__)
  return "amd64";
#elif defined(__i386__)
  return "386";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__)
  return "arm";
#elif defined(__mips__) && defined(__mips64) && defined(__MIPSEL__)
  return "mips64le";
#elif defined(__mips__) && defined(__mips64)
  return "mips64";
#elif defined(__mips__) && defined(__MIPSEL__)
  return "mipsle";
#elif defined(__mips__)
  return "mips";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__loongarch64)
  return "loong64";
#else
  return nullptr;
#endif
}

}  // namespace

Result<std::string> frpPlatform() {
  const char* processor = targetProcessor();
  if (processor == nullptr) {
    return Error(
        "frp publishes no frpc for this platform; pass --frpc with the path of an frpc program");
  }
  // On x86-64 this gives "linux_amd64".
  return std::string("linux_") + processor;
}

std::string frpArchiveName(std::string_view platform) {
  std::string name = "frp_";
  // The version from the header goes between the prefix and the platform, followed by the
  // ".tar.gz" suffix.
  name.append(frpVersion).append("_").append(platform).append(".tar.gz");
  return name;
}

}  // namespace zellport
