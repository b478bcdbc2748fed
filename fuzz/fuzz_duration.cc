// Durations: any text that reads back gives a value whose canonical text reads back to the same
// value, and every value's canonical text reads back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/duration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zellport::Duration;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = zellport::durationFromText(text);
  if (parsed) {
    auto again = zellport::durationFromText(zellport::durationToText(*parsed));
    if (!again || *again != *parsed) std::abort();
  }
  if (size >= sizeof(Duration)) {
    Duration d;
    std::memcpy(&d, data, sizeof d);
    auto back = zellport::durationFromText(zellport::durationToText(d));
    if (!back || *back != d) std::abort();
  }
  return 0;
}
