// The pointer file reader on any bytes: what it reads is written and read back
// unchanged.

#include <cstddef>
#include <cstdint>

#include "core/pointer_file.h"
#include "fuzz_check.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::check_round_trip(
      fuzz::bytes(data, size), [](std::string_view text) { return parse_pointer_file(text); },
      [](const ProjectPointer& m) { return pointer_file_text(m); });
  return 0;
}
