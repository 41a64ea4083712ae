#pragma once
// registry.json: the sessions known on this computer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace kestrove {

struct RegistryEntry {
  std::string work_id;
  // The session folder's path, byte for byte: not always UTF-8, so it is
  // drawn and quoted through lossy_utf8. In the file, a path that is not
  // UTF-8 is its readable text with its bytes in Base64 beside it under
  // project_path_bytes, a key written only then.
  std::string project_path;
  std::optional<std::string> title;
  std::string registered_at;

  bool operator==(const RegistryEntry&) const = default;
};

struct Registry {
  std::string schema_version = "0.1";
  std::vector<RegistryEntry> projects;

  bool operator==(const Registry&) const = default;
};

// A missing file gives a fresh registry and creates nothing. A file whose
// status can't be read for another reason, or that is unreadable or not
// UTF-8: CoreError::Io. Not a registry: CoreError::MalformedRegistry.
Result<Registry, CoreError> load_registry(const std::filesystem::path& path);
// Replaces the whole file atomically.
Status<CoreError> save_registry(const std::filesystem::path& path, const Registry& registry);

std::string registry_text(const Registry& registry);
JsonResult<Registry> parse_registry(std::string_view text);

}  // namespace kestrove
