/*
 * Turns a work manifest into pretty-printed JSON and back. Writing goes from write_manifest
 * through work_manifest_text to the serializer; reading goes from parse_work_manifest through
 * read_work_manifest, which hands array elements to deserialize_contributor. The readers are
 * driven by the field tables: read_struct calls back with a field's index and a switch picks the
 * member to fill, so table order and case numbers must agree.
 */
#include "core/manifest.h"

#include "core/store_file.h"

namespace kestrove {
namespace {

// Positions here are the case numbers in read_work_manifest: `contributors` is entry 4, so case 4
// reads the array. Inserting or moving a row means renumbering the cases, and the last row falls
// to `default`.
constexpr FieldSpec kManifestFields[] = {
    {"schema_version", FieldPresence::Required},
    {"work_id", FieldPresence::Required},
    {"title", FieldPresence::Optional},
    {"created_at", FieldPresence::Required},
    {"contributors", FieldPresence::Required},
    {"current_head_hash", FieldPresence::Optional},
    {"current_sequence", FieldPresence::Required},
};
constexpr StructSpec kManifestSpec{"WorkManifest", kManifestFields};

// Indexed by deserialize_contributor in the same way; `device_label` is 4, and `key_backed_up_at`
// is 5, taken by `default`.
constexpr FieldSpec kContributorFields[] = {
    {"contributor_id", FieldPresence::Required}, {"display_name", FieldPresence::Required},
    {"public_key", FieldPresence::Required},     {"key_created_at", FieldPresence::Required},
    {"device_label", FieldPresence::Optional},   {"key_backed_up_at", FieldPresence::Optional},
};
constexpr StructSpec kContributorSpec{"Contributor", kContributorFields};

}  // namespace

void serialize_work_manifest(const WorkManifest& m, JsonWriter& w) {
  w.begin_object();
  w.member_string("schema_version", m.schema_version);
  w.member_string("work_id", m.work_id);
  w.key("title");
  w.opt_string(m.title);
  w.member_string("created_at", m.created_at);
  w.key("contributors");
  w.begin_array();
  for (const auto& c : m.contributors) {
    w.begin_object();
    w.member_string("contributor_id", c.contributor_id);
    w.member_string("display_name", c.display_name);
    w.member_string("public_key", c.public_key);
    w.member_string("key_created_at", c.key_created_at);
    w.key("device_label");
    w.opt_string(c.device_label);
    w.key("key_backed_up_at");
    w.opt_string(c.key_backed_up_at);
    w.end_object();
  }
  w.end_array();
  w.key("current_head_hash");
  w.opt_string(m.current_head_hash);
  w.key("current_sequence");
  w.u64(m.current_sequence);
  w.end_object();
}

std::string work_manifest_text(const WorkManifest& manifest) {
  JsonWriter w(JsonWriter::Style::Pretty);
  serialize_work_manifest(manifest, w);
  return w.take();
}

Status<CoreError> write_manifest(const std::filesystem::path& path, const WorkManifest& manifest) {
  return write_store_file(path, work_manifest_text(manifest));
}

JsonStatus deserialize_contributor(JsonReader& r, Contributor& c) {
  return r.read_struct(kContributorSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), c.contributor_id);
      case 1:
        return assign(in.read_string(), c.display_name);
      case 2:
        return assign(in.read_string(), c.public_key);
      case 3:
        return assign(in.read_string(), c.key_created_at);
      case 4:
        return read_opt_string(in, c.device_label);
      default:
        return read_opt_string(in, c.key_backed_up_at);
    }
  });
}

JsonStatus read_work_manifest(JsonReader& r, WorkManifest& m) {
  return r.read_struct(kManifestSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), m.schema_version);
      case 1:
        return assign(in.read_string(), m.work_id);
      case 2:
        return read_opt_string(in, m.title);
      case 3:
        return assign(in.read_string(), m.created_at);
      case 4:
        // Clearing first keeps elements already in the caller's vector out of the result.
        m.contributors.clear();
        return in.read_seq([&](JsonReader& el) -> JsonStatus {
          // A contributor is read into a local and appended only once it has parsed whole, so a
          // failed element never reaches the vector.
          Contributor c;
          KS_TRY(deserialize_contributor(el, c));
          m.contributors.push_back(std::move(c));
          return {};
        });
      case 5:
        return read_opt_string(in, m.current_head_hash);
      default:
        return assign(in.read_u64(), m.current_sequence);
    }
  });
}

JsonResult<WorkManifest> parse_work_manifest(std::string_view text) {
  JsonReader r(text);
  WorkManifest m;
  KS_TRY(read_work_manifest(r, m));
  // Checked after the object, so what follows its closing brace counts too; the manifest is
  // returned only if both steps succeed.
  KS_TRY(r.end());
  return m;
}

}  // namespace kestrove
