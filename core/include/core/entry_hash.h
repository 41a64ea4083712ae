#pragma once
// The entry hash: SHA-256, as 64 lower-case hexadecimal digits, of the
// canonical JSON of a ledger entry without its `entry_hash` and `signature`.
//
// The payload is built from the typed record, never from a stored line, so
// every stored form of one entry (member order, escapes, null or absent
// optional members, object or array form) gives the same hash. It always has
// the same twelve members; an absent optional value is written as null.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/ledger_entry.h"
#include "platform/result.h"

namespace kestrove {

// The builders of the payload object: each puts one member, copying key and
// value; an absent optional record becomes null.
void value_map_put_string(JsonValue::Object& map, std::string_view key, const std::string& value);
void value_map_put_opt_string(JsonValue::Object& map, std::string_view key,
                              const std::optional<std::string>& value);
void value_map_put_u64(JsonValue::Object& map, std::string_view key, std::uint64_t value);
void value_map_put_string_list(JsonValue::Object& map, std::string_view key,
                               const std::vector<std::string>& value);
void value_map_put_event_type(JsonValue::Object& map, EventType value);
void value_map_put_trusted_timestamp(JsonValue::Object& map,
                                     const std::optional<TrustedTimestamp>& value);
void value_map_put_daw_context(JsonValue::Object& map, const std::optional<DawContext>& value);
void value_map_put_content_refs(JsonValue::Object& map, const std::vector<ContentReference>& value);
void value_map_put_key_rotation(JsonValue::Object& map, const std::optional<KeyRotation>& value);
void value_map_put_identity_recovery(JsonValue::Object& map,
                                     const std::optional<IdentityRecovery>& value);

// The payload object of an entry: every field but `entry_hash` and
// `signature`.
JsonValue entry_payload(const LedgerEntry& entry);

// The canonical bytes that the entry hash is computed over.
Result<std::string, CoreError> canonical_entry_payload(const LedgerEntry& entry);

// The entry hash. The values of the record's `entry_hash` and `signature` do
// not matter. Fails only with CoreError::Serialize.
Result<std::string, CoreError> compute_entry_hash(const LedgerEntry& entry);

}  // namespace kestrove
