/*
 * Turns a KeyBackupFile into JSON text and back. Writing emits the members by hand in a fixed
 * order, with the kdf values as a nested object. Reading hands a field table to read_struct, whose
 * callback gets a position in that table and stores the value in the matching member. The tables,
 * the switches and the writer therefore have to change together. Only names and JSON types are
 * handled here; decrypt_key_backup judges the values later.
 */
#include "core/key_backup.h"

namespace kestrove {
namespace {

// The order matters: parse_key_backup_file selects by position, with version at 1, kdf at 9 and
// ciphertext at 11. A field inserted in the middle shifts the later positions.
constexpr FieldSpec kBackupFields[] = {
    {"format", FieldPresence::Required},         {"version", FieldPresence::Required},
    {"work_id", FieldPresence::Required},        {"project_title", FieldPresence::Required},
    {"contributor_id", FieldPresence::Required}, {"display_name", FieldPresence::Required},
    {"public_key", FieldPresence::Required},     {"key_created_at", FieldPresence::Required},
    {"backed_up_at", FieldPresence::Required},   {"kdf", FieldPresence::Required},
    {"nonce", FieldPresence::Required},          {"ciphertext", FieldPresence::Required},
};
constexpr StructSpec kBackupSpec{"KeyBackupFile", kBackupFields};

// Positions matter here too: read_kdf_params maps 0 to algorithm, 1 to salt, 2 to memory_kib and 3
// to iterations.
constexpr FieldSpec kKdfFields[] = {
    {"algorithm", FieldPresence::Required},   {"salt", FieldPresence::Required},
    {"memory_kib", FieldPresence::Required},  {"iterations", FieldPresence::Required},
    {"parallelism", FieldPresence::Required},
};
constexpr StructSpec kKdfSpec{"KdfParams", kKdfFields};

}  // namespace

// Names must match the two tables exactly. Each entry there is Required, so a member dropped here
// would make new files unreadable.
void serialize_key_backup_file(const KeyBackupFile& f, JsonWriter& w) {
  w.begin_object();
  w.member_string("format", f.format);
  w.key("version");
  w.u64(f.version);
  w.member_string("work_id", f.work_id);
  w.member_string("project_title", f.project_title);
  w.member_string("contributor_id", f.contributor_id);
  w.member_string("display_name", f.display_name);
  w.member_string("public_key", f.public_key);
  w.member_string("key_created_at", f.key_created_at);
  w.member_string("backed_up_at", f.backed_up_at);
  w.key("kdf");
  w.begin_object();
  w.member_string("algorithm", f.kdf.algorithm);
  w.member_string("salt", f.kdf.salt);
  w.key("memory_kib");
  w.u64(f.kdf.memory_kib);
  w.key("iterations");
  w.u64(f.kdf.iterations);
  w.key("parallelism");
  w.u64(f.kdf.parallelism);
  w.end_object();
  w.member_string("nonce", f.nonce);
  w.member_string("ciphertext", f.ciphertext);
  w.end_object();
}

std::string key_backup_file_text(const KeyBackupFile& file) {
  JsonWriter w(JsonWriter::Style::Pretty);
  serialize_key_backup_file(file, w);
  return w.take();
}

JsonStatus read_kdf_params(JsonReader& r, KdfParams& k) {
  return r.read_struct(kKdfSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), k.algorithm);
      case 1:
        return assign(in.read_string(), k.salt);
      case 2:
        return assign(in.read_u32(), k.memory_kib);
      case 3:
        return assign(in.read_u32(), k.iterations);
      // Stands for position 4 alone. A sixth table entry without its own case would land here and
      // overwrite parallelism.
      default:
        return assign(in.read_u32(), k.parallelism);
    }
  });
}

JsonResult<KeyBackupFile> parse_key_backup_file(std::string_view text) {
  JsonReader r(text);
  KeyBackupFile f;
  KS_TRY(r.read_struct(kBackupSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 1:
        return assign(in.read_u32(), f.version);
      case 9:
        return read_kdf_params(in, f.kdf);
      default: {
        // Indexed by table position, so 6 gives public_key. The nullptr slots at 1 and 9 keep the
        // rest aligned, and the cases above stop those positions from being dereferenced.
        std::string* texts[] = {&f.format,        nullptr,           &f.work_id,
                                &f.project_title, &f.contributor_id, &f.display_name,
                                &f.public_key,    &f.key_created_at, &f.backed_up_at,
                                nullptr,          &f.nonce,          &f.ciphertext};
        return assign(in.read_string(), *texts[i]);
      }
    }
  }));
  KS_TRY(r.end());
  return f;
}

}  // namespace kestrove
