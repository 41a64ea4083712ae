/*
 * Converts a project's settings between ProjectConfig and pretty-printed JSON. project_config_text
 * writes the nested sections in a fixed order, and write_project_config stores that text. Reading
 * starts in deserialize_project_config, passes to read_project_config and from there to one reader
 * per nested section, where read_struct reports a field by its index in the matching table. A
 * parse failure comes back as a malformed-config error that carries the path.
 */
#include "core/project_config.h"

#include "core/store_file.h"

namespace kestrove {
namespace {

// `checkpoint_policy` is the one section that must be present. read_project_config uses these
// positions as case numbers, so row 3, `evidence_pack_builds`, is read by `default`.
constexpr FieldSpec kConfigFields[] = {
    {"checkpoint_policy", FieldPresence::Required},
    {"retention_policy", FieldPresence::Default},
    {"verification_history", FieldPresence::Default},
    {"evidence_pack_builds", FieldPresence::Default},
};
constexpr StructSpec kConfigSpec{"ProjectConfig", kConfigFields};

// Row 2, `collapse_window_minutes`, is what `default` reads in deserialize_checkpoint_policy; a
// row added after it would land there too unless given its own case.
constexpr FieldSpec kCheckpointFields[] = {
    {"mode", FieldPresence::Required},
    {"event_triggers", FieldPresence::Required},
    {"collapse_window_minutes", FieldPresence::Optional},
};
constexpr StructSpec kCheckpointSpec{"CheckpointPolicy", kCheckpointFields};

// A section that is present must hold its two Required rows, although the section as a whole may
// be missing.
constexpr FieldSpec kRetentionFields[] = {
    {"store_blobs", FieldPresence::Required},
    {"purge_blobs_older_than_days", FieldPresence::Optional},
    {"always_keep_latest_versions", FieldPresence::Optional},
    {"storage_milestones_gb", FieldPresence::Required},
    {"last_notified_milestone_gb", FieldPresence::Optional},
};
constexpr StructSpec kRetentionSpec{"RetentionPolicy", kRetentionFields};

constexpr FieldSpec kVerificationFields[] = {
    {"last_verified_at", FieldPresence::Optional},
    {"last_verified_ok", FieldPresence::Optional},
    {"last_verified_detail", FieldPresence::Optional},
};
constexpr StructSpec kVerificationSpec{"VerificationHistory", kVerificationFields};

}  // namespace

// Sets only the mode; everything else keeps what ProjectConfig's own initialisation gives it.
// init_project starts from this and then sets store_blobs.
ProjectConfig default_project_config() {
  ProjectConfig c;
  c.checkpoint_policy.mode = "manual";
  return c;
}

std::string project_config_text(const ProjectConfig& c) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.key("checkpoint_policy");
  w.begin_object();
  w.member_string("mode", c.checkpoint_policy.mode);
  w.key("event_triggers");
  w.string_list(c.checkpoint_policy.event_triggers);
  // Keys of unset options are still written, so the file shows the full set of settings; the opt_
  // call represents the missing value.
  w.key("collapse_window_minutes");
  w.opt_u32(c.checkpoint_policy.collapse_window_minutes);
  w.end_object();
  const RetentionPolicy& rp = c.retention_policy;
  w.key("retention_policy");
  w.begin_object();
  w.key("store_blobs");
  w.boolean(rp.store_blobs);
  w.key("purge_blobs_older_than_days");
  w.opt_u32(rp.purge_blobs_older_than_days);
  w.key("always_keep_latest_versions");
  w.opt_u32(rp.always_keep_latest_versions);
  w.key("storage_milestones_gb");
  w.u64_list(rp.storage_milestones_gb);
  w.key("last_notified_milestone_gb");
  w.opt_u64(rp.last_notified_milestone_gb);
  w.end_object();
  const VerificationHistory& vh = c.verification_history;
  w.key("verification_history");
  w.begin_object();
  w.key("last_verified_at");
  w.opt_string(vh.last_verified_at);
  w.key("last_verified_ok");
  w.opt_bool(vh.last_verified_ok);
  w.key("last_verified_detail");
  w.opt_string(vh.last_verified_detail);
  w.end_object();
  w.key("evidence_pack_builds");
  w.string_list(c.evidence_pack_builds);
  w.end_object();
  return w.take();
}

Status<CoreError> write_project_config(const std::filesystem::path& path,
                                       const ProjectConfig& config) {
  return write_store_file(path, project_config_text(config));
}

JsonResult<std::vector<std::uint64_t>> deserialize_u64_list(JsonReader& r) {
  return r.read_u64_list();
}

JsonStatus deserialize_checkpoint_policy(JsonReader& r, CheckpointPolicy& p) {
  return r.read_struct(kCheckpointSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), p.mode);
      case 1:
        return assign(in.read_string_list(), p.event_triggers);
      default:
        return read_opt_u32(in, p.collapse_window_minutes);
    }
  });
}

// A failure part-way leaves the fields already read in `p`; deserialize_project_config keeps this
// from its caller by returning no config on error.
JsonStatus deserialize_retention_policy(JsonReader& r, RetentionPolicy& p) {
  return r.read_struct(kRetentionSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_bool(), p.store_blobs);
      case 1:
        return read_opt_u32(in, p.purge_blobs_older_than_days);
      case 2:
        return read_opt_u32(in, p.always_keep_latest_versions);
      case 3:
        return assign(deserialize_u64_list(in), p.storage_milestones_gb);
      default:
        return read_opt_u64(in, p.last_notified_milestone_gb);
    }
  });
}

JsonStatus deserialize_verification_history(JsonReader& r, VerificationHistory& v) {
  return r.read_struct(kVerificationSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return read_opt_string(in, v.last_verified_at);
      case 1:
        return read_opt_bool(in, v.last_verified_ok);
      default:
        return read_opt_string(in, v.last_verified_detail);
    }
  });
}

// The caller must give `c` its defaults first: a section absent from the text leaves its part of
// `c` untouched, and one that is present is read straight into it.
JsonStatus read_project_config(JsonReader& r, ProjectConfig& c) {
  return r.read_struct(kConfigSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return deserialize_checkpoint_policy(in, c.checkpoint_policy);
      case 1:
        return deserialize_retention_policy(in, c.retention_policy);
      case 2:
        return deserialize_verification_history(in, c.verification_history);
      default:
        return assign(in.read_string_list(), c.evidence_pack_builds);
    }
  });
}

Result<ProjectConfig, CoreError> deserialize_project_config(std::string_view text,
                                                            const std::filesystem::path& path) {
  JsonReader r(text);
  ProjectConfig c;
  // Parts that are absent keep these defaults.
  c.retention_policy = RetentionPolicy{};
  auto s = read_project_config(r, c);
  // end() is reached only after a good object, so the first error is the one reported and isn't
  // overwritten by a later one.
  if (s.ok()) s = r.end();
  // `path` serves the error alone; the caller has already loaded the text.
  if (!s.ok()) return fail(CoreError::malformed_config(path, s.error().message()));
  return c;
}

}  // namespace kestrove
