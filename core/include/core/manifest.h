#pragma once
// A session's manifest.json: its identity card and every signing identity it
// has had.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace kestrove {

struct Contributor {
  std::string contributor_id;
  std::string display_name;
  std::string public_key;  // Base64 of the 32-byte Ed25519 public key
  std::string key_created_at;
  std::optional<std::string> device_label;
  std::optional<std::string> key_backed_up_at;

  bool operator==(const Contributor&) const = default;
};

struct WorkManifest {
  std::string schema_version;
  std::string work_id;
  std::optional<std::string> title;
  std::string created_at;
  std::vector<Contributor> contributors;
  std::optional<std::string> current_head_hash;
  std::uint64_t current_sequence = 0;

  bool operator==(const WorkManifest&) const = default;
};

// Writes the manifest as one object at the writer's current indentation.
void serialize_work_manifest(const WorkManifest& manifest, JsonWriter& w);
// The whole pretty text of manifest.json.
std::string work_manifest_text(const WorkManifest& manifest);
// Writes manifest.json atomically: CoreError::Io naming the file on failure.
Status<CoreError> write_manifest(const std::filesystem::path& path, const WorkManifest& manifest);

JsonStatus read_work_manifest(JsonReader& r, WorkManifest& out);
JsonStatus deserialize_contributor(JsonReader& r, Contributor& out);
// Reads the whole text of manifest.json.
JsonResult<WorkManifest> parse_work_manifest(std::string_view text);

}  // namespace kestrove
