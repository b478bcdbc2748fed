#include "provision/frpc_cache.h"

namespace zellport {

Result<std::string> ensureFRPC(const std::string& cacheDir) {
  (void)cacheDir;
  return Error("no frpc program given; pass --frpc");
}

}  // namespace zellport
