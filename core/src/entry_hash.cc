#include "core/entry_hash.h"

#include "core/canonical_json.h"
#include "core/sha256.h"

namespace kestrove {
namespace {

void put(JsonValue::Object& map, std::string_view key, JsonValue value) {
  map.emplace_back(std::string(key), std::move(value));
}

}  // namespace

void value_map_put_string(JsonValue::Object& map, std::string_view key, const std::string& value) {
  put(map, key, JsonValue(value));
}

void value_map_put_opt_string(JsonValue::Object& map, std::string_view key,
                              const std::optional<std::string>& value) {
  put(map, key, value ? JsonValue(*value) : JsonValue(nullptr));
}

void value_map_put_u64(JsonValue::Object& map, std::string_view key, std::uint64_t value) {
  put(map, key, JsonValue::u64(value));
}

void value_map_put_string_list(JsonValue::Object& map, std::string_view key,
                               const std::vector<std::string>& value) {
  JsonValue::Array list;
  list.reserve(value.size());
  for (const auto& s : value) list.emplace_back(s);
  put(map, key, JsonValue(std::move(list)));
}

void value_map_put_event_type(JsonValue::Object& map, EventType value) {
  put(map, "event_type", JsonValue(std::string(event_type_name(value))));
}

void value_map_put_trusted_timestamp(JsonValue::Object& map,
                                     const std::optional<TrustedTimestamp>& value) {
  if (!value) return put(map, "timestamp_trusted", nullptr);
  JsonValue::Object o;
  value_map_put_string(o, "method", value->method);
  value_map_put_string(o, "tsa_url", value->tsa_url);
  value_map_put_string(o, "token", value->token);
  value_map_put_string(o, "timestamp", value->timestamp);
  put(map, "timestamp_trusted", JsonValue(std::move(o)));
}

void value_map_put_daw_context(JsonValue::Object& map, const std::optional<DawContext>& value) {
  if (!value) return put(map, "daw_context", nullptr);
  JsonValue::Object o;
  value_map_put_opt_string(o, "daw_name", value->daw_name);
  value_map_put_string(o, "os", value->os);
  put(map, "daw_context", JsonValue(std::move(o)));
}

void value_map_put_content_refs(JsonValue::Object& map,
                                const std::vector<ContentReference>& value) {
  JsonValue::Array list;
  list.reserve(value.size());
  for (const ContentReference& ref : value) {
    JsonValue::Object o;
    o.reserve(6);
    value_map_put_string(o, "ref_id", ref.ref_id);
    put(o, "content_type", JsonValue(std::string(content_type_name(ref.content_type))));
    value_map_put_string(o, "sha256_hash", ref.sha256_hash);
    value_map_put_opt_string(o, "perceptual_fingerprint", ref.perceptual_fingerprint);
    value_map_put_u64(o, "byte_size", ref.byte_size);
    JsonValue::Object storage;
    value_map_put_string(storage, "location", ref.storage.location);
    value_map_put_string(storage, "local_path", ref.storage.local_path);
    put(storage, "encrypted", JsonValue(ref.storage.encrypted));
    put(o, "storage", JsonValue(std::move(storage)));
    list.emplace_back(std::move(o));
  }
  put(map, "content_refs", JsonValue(std::move(list)));
}

void value_map_put_key_rotation(JsonValue::Object& map, const std::optional<KeyRotation>& value) {
  if (!value) return put(map, "key_rotation", nullptr);
  JsonValue::Object o;
  value_map_put_string(o, "new_contributor_id", value->new_contributor_id);
  put(map, "key_rotation", JsonValue(std::move(o)));
}

void value_map_put_identity_recovery(JsonValue::Object& map,
                                     const std::optional<IdentityRecovery>& value) {
  if (!value) return put(map, "identity_recovery", nullptr);
  JsonValue::Object o;
  value_map_put_string_list(o, "unrecoverable_contributor_ids",
                            value->unrecoverable_contributor_ids);
  put(map, "identity_recovery", JsonValue(std::move(o)));
}

JsonValue entry_payload(const LedgerEntry& e) {
  JsonValue::Object map;
  map.reserve(14);
  value_map_put_string(map, "entry_id", e.entry_id);
  value_map_put_string(map, "contributor_id", e.contributor_id);
  value_map_put_u64(map, "causal_position", e.causal_position);
  value_map_put_string_list(map, "parent_entry_hashes", e.parent_entry_hashes);
  value_map_put_string(map, "timestamp_local", e.timestamp_local);
  value_map_put_trusted_timestamp(map, e.timestamp_trusted);
  value_map_put_event_type(map, e.event_type);
  value_map_put_daw_context(map, e.daw_context);
  value_map_put_content_refs(map, e.content_refs);
  value_map_put_opt_string(map, "notes", e.notes);
  value_map_put_string(map, "entry_hash", e.entry_hash);
  value_map_put_string(map, "signature", e.signature);
  value_map_put_key_rotation(map, e.key_rotation);
  value_map_put_identity_recovery(map, e.identity_recovery);
  JsonValue payload(std::move(map));
  // The hash and the signature are computed from the payload, so they are
  // never part of it.
  payload.erase("entry_hash");
  payload.erase("signature");
  return payload;
}

Result<std::string, CoreError> canonical_entry_payload(const LedgerEntry& entry) {
  auto text = canonical_json_text(entry_payload(entry));
  if (!text.ok()) return fail(CoreError::serialize(std::move(text).error()));
  return std::move(text).value();
}

Result<std::string, CoreError> compute_entry_hash(const LedgerEntry& entry) {
  KS_ASSIGN_OR_RETURN(std::string bytes, canonical_entry_payload(entry));
  return sha256_hex(bytes);
}

}  // namespace kestrove
