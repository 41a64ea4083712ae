/*
 * Converts ledger entries between their in-memory form and JSON, in both directions. Reading is
 * table-driven: a spec lists a record's fields, read_struct calls back with a field's index, and
 * the callback picks the member to fill from that index, so table order and callback order have to
 * agree. Writing has no table and spells out the keys by hand in the same order as the specs. The
 * optional nested records share one helper that maps JSON null to an empty optional, and the
 * writer emits null for them in turn.
 */
#include "core/ledger_entry.h"

#include <array>

namespace kestrove {
namespace {

// The position of a name is the numeric value of its EventType, and both directions rely on that
// through plain casts. Index 3, for example, is written and read as "config_change". Reordering
// the names without the enum would silently relabel entries.
constexpr std::array<std::string_view, 6> kEventTypeNames = {
    "session_save",  "bounce_export", "manual_checkpoint",
    "config_change", "key_rotation",  "identity_recovery"};

// Row positions are the case numbers in read_ledger_entry: entry_hash is row 10 and is handled by
// case 10. Inserting or moving a row means renumbering the cases below it.
constexpr FieldSpec kEntryFields[] = {
    {"entry_id", FieldPresence::Required},
    {"contributor_id", FieldPresence::Required},
    {"causal_position", FieldPresence::Required},
    {"parent_entry_hashes", FieldPresence::Required},
    {"timestamp_local", FieldPresence::Required},
    {"timestamp_trusted", FieldPresence::Optional},
    {"event_type", FieldPresence::Required},
    {"daw_context", FieldPresence::Optional},
    {"content_refs", FieldPresence::Required},
    {"notes", FieldPresence::Optional},
    {"entry_hash", FieldPresence::Required},
    {"signature", FieldPresence::Required},
    // Older writers left these two off the end of the array form.
    {"key_rotation", FieldPresence::Default},
    {"identity_recovery", FieldPresence::Default},
};
constexpr StructSpec kEntrySpec{"LedgerEntry", kEntryFields};

constexpr FieldSpec kDawFields[] = {{"daw_name", FieldPresence::Optional},
                                    {"os", FieldPresence::Required}};
constexpr StructSpec kDawSpec{"DawContext", kDawFields};

// Same order as the pointer array in deserialize_trusted_timestamp, which is indexed by row.
constexpr FieldSpec kTrustedFields[] = {{"method", FieldPresence::Required},
                                        {"tsa_url", FieldPresence::Required},
                                        {"token", FieldPresence::Required},
                                        {"timestamp", FieldPresence::Required}};
constexpr StructSpec kTrustedSpec{"TrustedTimestamp", kTrustedFields};

constexpr FieldSpec kRotationFields[] = {{"new_contributor_id", FieldPresence::Required}};
constexpr StructSpec kRotationSpec{"KeyRotation", kRotationFields};

constexpr FieldSpec kRecoveryFields[] = {
    {"unrecoverable_contributor_ids", FieldPresence::Required}};
constexpr StructSpec kRecoverySpec{"IdentityRecovery", kRecoveryFields};

// Reads an optional record: null is absent, anything else is read by `read`.
template <class T, class F>
JsonStatus read_opt_record(JsonReader& r, std::optional<T>& out, F read) {
  auto is_null = r.read_null_if_present();
  if (!is_null.ok()) return fail(std::move(is_null).error());
  // An explicit null clears whatever the optional held before, so a reused object keeps no stale
  // record.
  if (*is_null) {
    out.reset();
    return {};
  }
  // Filled as a local first, so a read that fails partway leaves the caller's optional as it was.
  T value{};
  KS_TRY(read(value));
  out = std::move(value);
  return {};
}

}  // namespace

// The index is not range-checked, so the value must be one of the six named types, 0 to 5.
std::string_view event_type_name(EventType t) { return kEventTypeNames[static_cast<size_t>(t)]; }

// Exact, case-sensitive match; an unknown name gives nullopt rather than an error.
std::optional<EventType> event_type_from_name(std::string_view name) {
  for (size_t i = 0; i < kEventTypeNames.size(); ++i)
    if (kEventTypeNames[i] == name) return static_cast<EventType>(i);
  return std::nullopt;
}

// True for the three event types that save, export or checkpoint work; configuration, key and
// identity events are excluded.
bool is_take(EventType type) {
  return type == EventType::SessionSave || type == EventType::BounceExport ||
         type == EventType::ManualCheckpoint;
}

JsonResult<EventType> deserialize_event_type(JsonReader& r) {
  // The result is an index into kEventTypeNames, which is why the cast below needs no lookup.
  auto idx = r.read_enum(kEventTypeNames);
  if (!idx.ok()) return fail(std::move(idx).error());
  return static_cast<EventType>(*idx);
}

JsonStatus deserialize_daw_context(JsonReader& r, std::optional<DawContext>& out) {
  return read_opt_record(r, out, [&](DawContext& v) {
    return r.read_struct(kDawSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
      // Index 0 is daw_name, which may be missing; the only other row in kDawFields is os.
      if (i == 0) return read_opt_string(in, v.daw_name);
      return assign(in.read_string(), v.os);
    });
  });
}

JsonStatus deserialize_trusted_timestamp(JsonReader& r, std::optional<TrustedTimestamp>& out) {
  return read_opt_record(r, out, [&](TrustedTimestamp& v) {
    return r.read_struct(kTrustedSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
      // Maps the row index straight to a member, so index 2 stores into token. A new row in
      // kTrustedFields needs a matching pointer here, or the lookup runs past the array.
      std::string* fields[] = {&v.method, &v.tsa_url, &v.token, &v.timestamp};
      return assign(in.read_string(), *fields[i]);
    });
  });
}

JsonStatus deserialize_key_rotation(JsonReader& r, std::optional<KeyRotation>& out) {
  return read_opt_record(r, out, [&](KeyRotation& v) {
    // The index is ignored because the spec has a single field.
    return r.read_struct(kRotationSpec, [&](size_t, JsonReader& in) -> JsonStatus {
      return assign(in.read_string(), v.new_contributor_id);
    });
  });
}

JsonStatus deserialize_identity_recovery(JsonReader& r, std::optional<IdentityRecovery>& out) {
  return read_opt_record(r, out, [&](IdentityRecovery& v) {
    return r.read_struct(kRecoverySpec, [&](size_t, JsonReader& in) -> JsonStatus {
      return assign(in.read_string_list(), v.unrecoverable_contributor_ids);
    });
  });
}

// Fills e field by field, so after an error it may hold some fields from the input and defaults
// for the rest.
JsonStatus read_ledger_entry(JsonReader& r, LedgerEntry& e) {
  return r.read_struct(kEntrySpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), e.entry_id);
      case 1:
        return assign(in.read_string(), e.contributor_id);
      case 2:
        return assign(in.read_u64(), e.causal_position);
      case 3:
        return assign(in.read_string_list(), e.parent_entry_hashes);
      case 4:
        return assign(in.read_string(), e.timestamp_local);
      case 5:
        return deserialize_trusted_timestamp(in, e.timestamp_trusted);
      case 6:
        return assign(deserialize_event_type(in), e.event_type);
      case 7:
        return deserialize_daw_context(in, e.daw_context);
      case 8:
        return assign(deserialize_content_refs(in), e.content_refs);
      case 9:
        return read_opt_string(in, e.notes);
      case 10:
        return assign(in.read_string(), e.entry_hash);
      case 11:
        return assign(in.read_string(), e.signature);
      case 12:
        return deserialize_key_rotation(in, e.key_rotation);
      // Reached for index 13, the last row of kEntryFields. A row added after it would also land
      // here until it gets its own case.
      default:
        return deserialize_identity_recovery(in, e.identity_recovery);
    }
  });
}

JsonResult<LedgerEntry> deserialize_ledger_entry(std::string_view line) {
  JsonReader r(line);
  // Kept local so that a failed parse returns just the error and never a half-filled entry.
  LedgerEntry e;
  KS_TRY(read_ledger_entry(r, e));
  // Checked once the record itself has been read, so a failure here rejects the line even though
  // every field was accepted.
  KS_TRY(r.end());
  return e;
}

// Writes all 14 keys every time, in kEntryFields order; absent optional records appear as null
// instead of being left out.
void write_ledger_entry(JsonWriter& w, const LedgerEntry& e) {
  w.begin_object();
  w.member_string("entry_id", e.entry_id);
  w.member_string("contributor_id", e.contributor_id);
  w.key("causal_position");
  w.u64(e.causal_position);
  w.key("parent_entry_hashes");
  w.string_list(e.parent_entry_hashes);
  w.member_string("timestamp_local", e.timestamp_local);
  w.key("timestamp_trusted");
  if (e.timestamp_trusted) {
    w.begin_object();
    w.member_string("method", e.timestamp_trusted->method);
    w.member_string("tsa_url", e.timestamp_trusted->tsa_url);
    w.member_string("token", e.timestamp_trusted->token);
    w.member_string("timestamp", e.timestamp_trusted->timestamp);
    w.end_object();
  } else {
    w.null();
  }
  // Stored by name rather than number, so the text has to stay in step with what
  // deserialize_event_type accepts.
  w.member_string("event_type", event_type_name(e.event_type));
  w.key("daw_context");
  if (e.daw_context) {
    w.begin_object();
    w.key("daw_name");
    w.opt_string(e.daw_context->daw_name);
    w.member_string("os", e.daw_context->os);
    w.end_object();
  } else {
    w.null();
  }
  w.key("content_refs");
  // With no references this still produces an empty array, which keeps the required key present.
  w.begin_array();
  for (const auto& ref : e.content_refs) write_content_reference(w, ref);
  w.end_array();
  w.key("notes");
  w.opt_string(e.notes);
  w.member_string("entry_hash", e.entry_hash);
  w.member_string("signature", e.signature);
  w.key("key_rotation");
  if (e.key_rotation) {
    w.begin_object();
    w.member_string("new_contributor_id", e.key_rotation->new_contributor_id);
    w.end_object();
  } else {
    w.null();
  }
  w.key("identity_recovery");
  if (e.identity_recovery) {
    w.begin_object();
    w.key("unrecoverable_contributor_ids");
    w.string_list(e.identity_recovery->unrecoverable_contributor_ids);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
}

// Compact counterpart of deserialize_ledger_entry; callers that already have a writer, or want
// another style, can use write_ledger_entry directly.
std::string serialize_ledger_entry(const LedgerEntry& entry) {
  JsonWriter w(JsonWriter::Style::Compact);
  write_ledger_entry(w, entry);
  return w.take();
}

}  // namespace kestrove
