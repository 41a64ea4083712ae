#pragma once
// One file captured by a ledger entry: its kind, fingerprint, size, where it
// lay in the session folder and whether a full copy was saved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kestrove {

enum class ContentType { DawSession, AudioBounce, Midi, Stem, Other };

struct ContentStorage {
  std::string location;    // "blob_store" or "local_only"
  std::string local_path;  // relative to the session folder, or the path as captured
  bool encrypted = false;

  bool operator==(const ContentStorage&) const = default;
};

struct ContentReference {
  std::string ref_id;
  ContentType content_type = ContentType::Other;
  std::string sha256_hash;
  std::optional<std::string> perceptual_fingerprint;
  std::uint64_t byte_size = 0;
  ContentStorage storage;

  bool operator==(const ContentReference&) const = default;
};

// "daw_session", "audio_bounce", "midi", "stem", "other".
std::string_view content_type_name(ContentType t);
std::optional<ContentType> content_type_from_name(std::string_view name);

// Appends the compact JSON object of one reference (the ledger-line form).
void serialize_content_reference(std::string& buffer, const ContentReference& ref);
// Writes one reference as an object into a writer (used for pretty exports).
void write_content_reference(JsonWriter& w, const ContentReference& ref);

// Readers, positioned on the value.
JsonResult<std::vector<ContentReference>> deserialize_content_refs(JsonReader& r);
JsonStatus deserialize_content_reference(JsonReader& r, ContentReference& out);
JsonStatus deserialize_content_storage(JsonReader& r, ContentStorage& out);
JsonResult<ContentType> deserialize_content_type(JsonReader& r);

}  // namespace kestrove
