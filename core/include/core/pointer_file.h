#pragma once
// The pointer file `.kestrove` in a session folder: names the work_id whose
// history belongs to the folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace kestrove {

// Written into every pointer file, never read back.
extern const std::string_view kPointerWarning;

struct ProjectPointer {
  std::string schema_version;
  std::string work_id;
  std::string warning;

  bool operator==(const ProjectPointer&) const = default;
};

// Reads the pointer file (`path` is the file itself, the folder joined with
// ".kestrove").
Result<ProjectPointer, ContextError> read_pointer_file(const std::filesystem::path& path);
// Writes a fresh pointer ("0.2", `work_id`, the warning) atomically.
Status<ContextError> write_pointer_file(const std::filesystem::path& path,
                                        std::string_view work_id);

std::string pointer_file_text(const ProjectPointer& pointer);
JsonResult<ProjectPointer> parse_pointer_file(std::string_view text);

}  // namespace kestrove
