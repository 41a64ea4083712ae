#pragma once
// A session's config.json: checkpoint and retention policies, the last
// verification and the times evidence packs were built.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace kestrove {

struct CheckpointPolicy {
  std::string mode;
  std::vector<std::string> event_triggers;
  std::optional<std::uint32_t> collapse_window_minutes;

  bool operator==(const CheckpointPolicy&) const = default;
};

struct RetentionPolicy {
  bool store_blobs = false;
  std::optional<std::uint32_t> purge_blobs_older_than_days;
  std::optional<std::uint32_t> always_keep_latest_versions;
  std::vector<std::uint64_t> storage_milestones_gb{10, 20, 40, 60, 80, 100};
  std::optional<std::uint64_t> last_notified_milestone_gb;

  bool operator==(const RetentionPolicy&) const = default;
};

struct VerificationHistory {
  std::optional<std::string> last_verified_at;
  std::optional<bool> last_verified_ok;
  std::optional<std::string> last_verified_detail;

  bool operator==(const VerificationHistory&) const = default;
};

struct ProjectConfig {
  CheckpointPolicy checkpoint_policy;
  RetentionPolicy retention_policy;
  VerificationHistory verification_history;
  std::vector<std::string> evidence_pack_builds;

  bool operator==(const ProjectConfig&) const = default;
};

// A new project's settings: mode "manual", no triggers, copies not kept,
// milestones 10, 20, 40, 60, 80, 100 GB.
ProjectConfig default_project_config();

// The whole pretty text of config.json.
std::string project_config_text(const ProjectConfig& config);
// Writes config.json atomically: CoreError::Io naming the file on failure.
Status<CoreError> write_project_config(const std::filesystem::path& path,
                                       const ProjectConfig& config);
// Reads the whole text of config.json; CoreError::MalformedConfig on failure.
Result<ProjectConfig, CoreError> deserialize_project_config(std::string_view text,
                                                            const std::filesystem::path& path);

JsonStatus read_project_config(JsonReader& r, ProjectConfig& out);
JsonStatus deserialize_checkpoint_policy(JsonReader& r, CheckpointPolicy& out);
JsonStatus deserialize_retention_policy(JsonReader& r, RetentionPolicy& out);
JsonStatus deserialize_verification_history(JsonReader& r, VerificationHistory& out);
JsonResult<std::vector<std::uint64_t>> deserialize_u64_list(JsonReader& r);

}  // namespace kestrove
