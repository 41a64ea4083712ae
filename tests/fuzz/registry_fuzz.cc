// The registry reader on any bytes: what it reads is written and read back
// unchanged.

#include <cstddef>
#include <cstdint>

#include "core/registry.h"
#include "fuzz_check.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::check_round_trip(
      fuzz::bytes(data, size), [](std::string_view text) { return parse_registry(text); },
      [](const Registry& m) { return registry_text(m); });
  return 0;
}
