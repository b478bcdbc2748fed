#include "registry/reserve.h"

namespace zellport {

Result<void> reserveDomain(const std::string& hostname, const Options& options) {
  (void)hostname;
  (void)options;
  return Error("reservation is not available in this build; pass --no-reserve");
}

}  // namespace zellport
