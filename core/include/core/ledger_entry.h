#pragma once
// One signed entry of a session's history: one line of ledger.jsonl.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content_reference.h"
#include "core/json.h"

namespace kestrove {

enum class EventType {
  SessionSave,
  BounceExport,
  ManualCheckpoint,
  ConfigChange,
  KeyRotation,
  IdentityRecovery,
};

struct DawContext {
  std::optional<std::string> daw_name;
  std::string os;

  bool operator==(const DawContext&) const = default;
};

struct TrustedTimestamp {
  std::string method;
  std::string tsa_url;
  std::string token;
  std::string timestamp;

  bool operator==(const TrustedTimestamp&) const = default;
};

struct KeyRotation {
  std::string new_contributor_id;

  bool operator==(const KeyRotation&) const = default;
};

struct IdentityRecovery {
  std::vector<std::string> unrecoverable_contributor_ids;

  bool operator==(const IdentityRecovery&) const = default;
};

// Fields in the order of every written entry and of the array form.
struct LedgerEntry {
  std::string entry_id;
  std::string contributor_id;
  std::uint64_t causal_position = 0;
  std::vector<std::string> parent_entry_hashes;
  std::string timestamp_local;
  std::optional<TrustedTimestamp> timestamp_trusted;
  EventType event_type = EventType::ManualCheckpoint;
  std::optional<DawContext> daw_context;
  std::vector<ContentReference> content_refs;
  std::optional<std::string> notes;
  std::string entry_hash;
  std::string signature;
  std::optional<KeyRotation> key_rotation;
  std::optional<IdentityRecovery> identity_recovery;

  bool operator==(const LedgerEntry&) const = default;
};

// "session_save", "bounce_export", "manual_checkpoint", "config_change",
// "key_rotation", "identity_recovery".
std::string_view event_type_name(EventType t);
std::optional<EventType> event_type_from_name(std::string_view name);

// Whether an entry of this type is a take: a save, a bounce or a checkpoint
// the user signed. Settings changes, key rotations and identity recoveries
// are entries of the history but not takes: every count and number of takes
// leaves them out, and no evidence pack is made of one.
bool is_take(EventType type);

// The operating system a take records in its DAW context.
inline constexpr std::string_view kDawContextOs = "linux";

// Reads one ledger line (the whole text of the line); only white space may
// follow the entry.
JsonResult<LedgerEntry> deserialize_ledger_entry(std::string_view line);
// Reads one entry from a reader positioned on it.
JsonStatus read_ledger_entry(JsonReader& r, LedgerEntry& out);

// The compact line form (no white space; the caller adds the line feed).
std::string serialize_ledger_entry(const LedgerEntry& entry);
// Writes the entry as an object into a writer (the pretty form of exports).
void write_ledger_entry(JsonWriter& w, const LedgerEntry& entry);

JsonStatus deserialize_daw_context(JsonReader& r, std::optional<DawContext>& out);
JsonStatus deserialize_trusted_timestamp(JsonReader& r, std::optional<TrustedTimestamp>& out);
JsonStatus deserialize_key_rotation(JsonReader& r, std::optional<KeyRotation>& out);
JsonStatus deserialize_identity_recovery(JsonReader& r, std::optional<IdentityRecovery>& out);
JsonResult<EventType> deserialize_event_type(JsonReader& r);

}  // namespace kestrove
