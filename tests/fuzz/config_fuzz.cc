// The config reader on any bytes: what it reads is written and read back
// unchanged.

#include <cstddef>
#include <cstdint>

#include "core/project_config.h"
#include "fuzz_check.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::check_round_trip(
      fuzz::bytes(data, size),
      [](std::string_view text) { return deserialize_project_config(text, "config.json"); },
      [](const ProjectConfig& m) { return project_config_text(m); });
  return 0;
}
