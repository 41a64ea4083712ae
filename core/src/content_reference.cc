/*
 * Converts content references to and from JSON. Writing runs through write_content_reference,
 * which works on a writer the caller owns; serialize_content_reference wraps it to produce compact
 * text. Reading gives read_struct a field table and a callback that stores the value for the field
 * index it is handed, so each table and its switch must keep the same order. Content types travel
 * as names taken from one table, indexed by the enum's value.
 */
#include "core/content_reference.h"

#include <array>

namespace kestrove {
namespace {

// The order must follow the values of ContentType, since both directions cast between index and
// enum. These names are also part of the hashed entry payload, so changing one changes the hash of
// entries that use it.
constexpr std::array<std::string_view, 5> kContentTypeNames = {"daw_session", "audio_bounce",
                                                               "midi", "stem", "other"};

// A field's position here is the case number in deserialize_content_reference: ref_id is 0,
// byte_size is 4, and storage, at 5, falls to the default.
constexpr FieldSpec kRefFields[] = {
    {"ref_id", FieldPresence::Required},      {"content_type", FieldPresence::Required},
    {"sha256_hash", FieldPresence::Required}, {"perceptual_fingerprint", FieldPresence::Optional},
    {"byte_size", FieldPresence::Required},   {"storage", FieldPresence::Required},
};
constexpr StructSpec kRefSpec{"ContentReference", kRefFields};

constexpr FieldSpec kStorageFields[] = {
    {"location", FieldPresence::Required},
    {"local_path", FieldPresence::Required},
    {"encrypted", FieldPresence::Required},
};
constexpr StructSpec kStorageSpec{"ContentStorage", kStorageFields};

}  // namespace

// The index is not checked, so `t` must be one of the five values the table covers.
std::string_view content_type_name(ContentType t) {
  return kContentTypeNames[static_cast<size_t>(t)];
}

// The match is exact, case included: "midi" gives index 2, "MIDI" gives nothing.
std::optional<ContentType> content_type_from_name(std::string_view name) {
  for (size_t i = 0; i < kContentTypeNames.size(); ++i)
    if (kContentTypeNames[i] == name) return static_cast<ContentType>(i);
  return std::nullopt;
}

void write_content_reference(JsonWriter& w, const ContentReference& ref) {
  w.begin_object();
  w.member_string("ref_id", ref.ref_id);
  w.member_string("content_type", content_type_name(ref.content_type));
  w.member_string("sha256_hash", ref.sha256_hash);
  w.key("perceptual_fingerprint");
  w.opt_string(ref.perceptual_fingerprint);
  w.key("byte_size");
  w.u64(ref.byte_size);
  w.key("storage");
  w.begin_object();
  w.member_string("location", ref.storage.location);
  w.member_string("local_path", ref.storage.local_path);
  w.key("encrypted");
  w.boolean(ref.storage.encrypted);
  w.end_object();
  w.end_object();
}

// Appends to `buffer`; text already in it stays.
void serialize_content_reference(std::string& buffer, const ContentReference& ref) {
  JsonWriter w(JsonWriter::Style::Compact);
  write_content_reference(w, ref);
  buffer += w.text();
}

JsonResult<ContentType> deserialize_content_type(JsonReader& r) {
  auto idx = r.read_enum(kContentTypeNames);
  if (!idx.ok()) return fail(std::move(idx).error());
  return static_cast<ContentType>(*idx);
}

JsonStatus deserialize_content_storage(JsonReader& r, ContentStorage& out) {
  return r.read_struct(kStorageSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), out.location);
      case 1:
        return assign(in.read_string(), out.local_path);
      default:
        return assign(in.read_bool(), out.encrypted);
    }
  });
}

// Fields are stored as they are read, so after a failure `out` may be partly filled.
JsonStatus deserialize_content_reference(JsonReader& r, ContentReference& out) {
  return r.read_struct(kRefSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), out.ref_id);
      case 1:
        return assign(deserialize_content_type(in), out.content_type);
      case 2:
        return assign(in.read_string(), out.sha256_hash);
      case 3:
        return read_opt_string(in, out.perceptual_fingerprint);
      case 4:
        return assign(in.read_u64(), out.byte_size);
      default:
        return deserialize_content_storage(in, out.storage);
    }
  });
}

JsonResult<std::vector<ContentReference>> deserialize_content_refs(JsonReader& r) {
  std::vector<ContentReference> out;
  // One bad reference fails the whole list, and those already read are dropped with `out`.
  KS_TRY(r.read_seq([&](JsonReader& in) -> JsonStatus {
    // Read in place: a reference is too big to move around for nothing.
    return deserialize_content_reference(in, out.emplace_back());
  }));
  return out;
}

}  // namespace kestrove
