// The manifest reader on any bytes: what it reads is written and read back
// unchanged.

#include <cstddef>
#include <cstdint>

#include "core/manifest.h"
#include "fuzz_check.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::check_round_trip(
      fuzz::bytes(data, size), [](std::string_view text) { return parse_work_manifest(text); },
      [](const WorkManifest& m) { return work_manifest_text(m); });
  return 0;
}
