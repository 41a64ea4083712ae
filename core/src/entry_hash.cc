/*
 * Turns a ledger entry into its payload, as a JsonValue tree or as canonical JSON text, and hashes
 * that text with SHA-256. put_payload names the members once and drives either map class through
 * templates, so TreeMap and WriterMap must offer the same calls. On the writer path a failure does
 * not stop the filling: WriterMap keeps it, and with_canonical_payload looks at it once all
 * members are put. Any change to a member's name, value form or null handling changes the hashes
 * of entries already written.
 */
#include "core/entry_hash.h"

#include "core/canonical_json.h"
#include "core/sha256.h"

namespace kestrove {
namespace {

// One step past the limit the trouble starts: 9007199254740993 (2^53 + 1) has no double of its own
// and rounds to 9007199254740992, the number before it.
constexpr std::uint64_t kMaxHashedInteger = (std::uint64_t{1} << 53) - 1;

// The payload is described once, by the builders below, over a "map": either
// a JsonValue object being filled (TreeMap) or an object open in a canonical
// writer (WriterMap). Both take members in any order; the writer sorts them.

class TreeMap {
 public:
  // Only a reference is kept, so the object must outlive the map.
  explicit TreeMap(JsonValue::Object& o) : o_(o) {}
  void string(std::string_view key, const std::string& v) { put(key, JsonValue(v)); }
  void string(std::string_view key, std::string_view v) { put(key, JsonValue(std::string(v))); }
  void null(std::string_view key) { put(key, JsonValue(nullptr)); }
  // No upper limit is applied here, so entry_payload can hold a number that compute_entry_hash
  // refuses.
  void u64(std::string_view key, std::uint64_t v) { put(key, JsonValue::u64(v)); }
  void boolean(std::string_view key, bool v) { put(key, JsonValue(v)); }
  void string_list(std::string_view key, const std::vector<std::string>& v) {
    JsonValue::Array list;
    list.reserve(v.size());
    for (const auto& s : v) list.emplace_back(s);
    put(key, JsonValue(std::move(list)));
  }
  template <class Fill>
  void object(std::string_view key, Fill&& fill) {
    // The nested object is filled through a map of its own and moved into the parent only when
    // complete.
    JsonValue::Object sub;
    TreeMap m(sub);
    fill(m);
    put(key, JsonValue(std::move(sub)));
  }
  template <class Item, class Fill>
  void object_list(std::string_view key, const std::vector<Item>& items, Fill&& fill) {
    JsonValue::Array list;
    list.reserve(items.size());
    for (const Item& item : items) {
      JsonValue::Object sub;
      TreeMap m(sub);
      fill(m, item);
      list.emplace_back(std::move(sub));
    }
    put(key, JsonValue(std::move(list)));
  }

 private:
  // Appends without looking for an equal key, so the builders must put each key once per object.
  void put(std::string_view key, JsonValue v) { o_.emplace_back(std::string(key), std::move(v)); }
  JsonValue::Object& o_;
};

// Each member is a begin, exactly one value, then an end. The writer itself tracks which object is
// open, so one WriterMap serves all nesting levels.
class WriterMap {
 public:
  explicit WriterMap(CanonicalJsonWriter& w) : w_(w) {}
  void string(std::string_view key, std::string_view v) {
    begin(key);
    w_.write_canonical_string(v);
    end();
  }
  void null(std::string_view key) {
    begin(key);
    w_.write_canonical_null();
    end();
  }
  void u64(std::string_view key, std::uint64_t v) {
    // Canonical numbers are doubles: above 2^53 - 1 two values can share one
    // text, and the hash would not tell them apart.
    if (v > kMaxHashedInteger) {
      // The failure is recorded, yet the number is still written below, so the key and value calls
      // stay paired. The resulting text is never handed out, because the recorded status is
      // checked first.
      check(fail(JsonError{std::string(key) + " " + std::to_string(v) +
                           " is above 9007199254740991 (2^53 - 1), the largest whole number "
                           "the entry hash covers exactly"}));
    }
    begin(key);
    check(w_.write_canonical_number(JsonNumber::from_u64(v)));
    end();
  }
  void boolean(std::string_view key, bool v) {
    begin(key);
    w_.write_canonical_bool(v);
    end();
  }
  void string_list(std::string_view key, const std::vector<std::string>& v) {
    begin(key);
    w_.begin_canonical_array();
    for (size_t i = 0; i < v.size(); ++i) {
      // Arrays need their separators written by hand: for two items, one goes before index 1 and
      // none before index 0.
      if (i) w_.write_canonical_array_separator();
      w_.write_canonical_string(v[i]);
    }
    w_.end_canonical_array();
    end();
  }
  template <class Fill>
  void object(std::string_view key, Fill&& fill) {
    begin(key);
    w_.begin_object();
    // Passing this same map on means a failure deep inside a nested object lands in the same
    // status as one at the top.
    fill(*this);
    check(w_.end_object());
    end();
  }
  template <class Item, class Fill>
  void object_list(std::string_view key, const std::vector<Item>& items, Fill&& fill) {
    begin(key);
    w_.begin_canonical_array();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) w_.write_canonical_array_separator();
      w_.begin_object();
      fill(*this, items[i]);
      check(w_.end_object());
    }
    w_.end_canonical_array();
    end();
  }

  // The first failure of a hook, if any.
  JsonStatus status() { return std::move(status_); }

 private:
  // The key is written as an ordinary canonical string between the two key hooks, so it gets the
  // same escaping as a value.
  void begin(std::string_view key) {
    check(w_.begin_object_key());
    w_.write_canonical_string(key);
    check(w_.end_object_key());
  }
  void end() { check(w_.end_object_value()); }
  // Keeps the first failure and ignores later ones, which may merely follow from it.
  void check(JsonStatus s) {
    if (!s.ok() && status_.ok()) status_ = std::move(s);
  }

  CanonicalJsonWriter& w_;
  JsonStatus status_;
};

// ---- the builders: one per kind of member ------------------------------------

template <class Map>
void value_map_put_string(Map& m, std::string_view key, const std::string& v) {
  m.string(key, v);
}

// An absent value is put as null rather than left out, so absent notes and empty notes ("") give
// different hashes.
template <class Map>
void value_map_put_opt_string(Map& m, std::string_view key, const std::optional<std::string>& v) {
  if (v) {
    m.string(key, *v);
  } else {
    m.null(key);
  }
}

template <class Map>
void value_map_put_u64(Map& m, std::string_view key, std::uint64_t v) {
  m.u64(key, v);
}

template <class Map>
void value_map_put_string_list(Map& m, std::string_view key, const std::vector<std::string>& v) {
  m.string_list(key, v);
}

// The event type is hashed by name: renumbering the enum leaves hashes alone as long as each type
// keeps its name, while renaming one changes them.
template <class Map>
void value_map_put_event_type(Map& m, EventType v) {
  m.string("event_type", event_type_name(v));
}

template <class Map>
void value_map_put_trusted_timestamp(Map& m, const std::optional<TrustedTimestamp>& v) {
  // An absent timestamp becomes a single null member, not an object of nulls; the other optional
  // objects below follow the same rule.
  if (!v) return m.null("timestamp_trusted");
  m.object("timestamp_trusted", [&](auto& o) {
    value_map_put_string(o, "method", v->method);
    value_map_put_string(o, "tsa_url", v->tsa_url);
    value_map_put_string(o, "token", v->token);
    value_map_put_string(o, "timestamp", v->timestamp);
  });
}

template <class Map>
void value_map_put_daw_context(Map& m, const std::optional<DawContext>& v) {
  if (!v) return m.null("daw_context");
  m.object("daw_context", [&](auto& o) {
    value_map_put_opt_string(o, "daw_name", v->daw_name);
    value_map_put_string(o, "os", v->os);
  });
}

// An entry without references gets an empty array, not null. List order is kept, so the same
// references in another order hash differently. The storage details are covered too: a changed
// local_path alone gives a new hash.
template <class Map>
void value_map_put_content_refs(Map& m, const std::vector<ContentReference>& refs) {
  m.object_list("content_refs", refs, [](auto& o, const ContentReference& ref) {
    value_map_put_string(o, "ref_id", ref.ref_id);
    o.string("content_type", content_type_name(ref.content_type));
    value_map_put_string(o, "sha256_hash", ref.sha256_hash);
    value_map_put_opt_string(o, "perceptual_fingerprint", ref.perceptual_fingerprint);
    value_map_put_u64(o, "byte_size", ref.byte_size);
    o.object("storage", [&](auto& s) {
      value_map_put_string(s, "location", ref.storage.location);
      value_map_put_string(s, "local_path", ref.storage.local_path);
      s.boolean("encrypted", ref.storage.encrypted);
    });
  });
}

template <class Map>
void value_map_put_key_rotation(Map& m, const std::optional<KeyRotation>& v) {
  if (!v) return m.null("key_rotation");
  m.object("key_rotation",
           [&](auto& o) { value_map_put_string(o, "new_contributor_id", v->new_contributor_id); });
}

template <class Map>
void value_map_put_identity_recovery(Map& m, const std::optional<IdentityRecovery>& v) {
  if (!v) return m.null("identity_recovery");
  m.object("identity_recovery", [&](auto& o) {
    value_map_put_string_list(o, "unrecoverable_contributor_ids", v->unrecoverable_contributor_ids);
  });
}

// Every member of the payload, in the record's field order. `entry_hash`
// and `signature` are never put: the hash is computed over the payload and
// the signature over the hash.
template <class Map>
void put_payload(Map& m, const LedgerEntry& e) {
  // The calls below put twelve top-level members. Their order shows in the tree entry_payload
  // returns but not in the hashed text, where the writer sorts them.
  value_map_put_string(m, "entry_id", e.entry_id);
  value_map_put_string(m, "contributor_id", e.contributor_id);
  value_map_put_u64(m, "causal_position", e.causal_position);
  value_map_put_string_list(m, "parent_entry_hashes", e.parent_entry_hashes);
  value_map_put_string(m, "timestamp_local", e.timestamp_local);
  value_map_put_trusted_timestamp(m, e.timestamp_trusted);
  value_map_put_event_type(m, e.event_type);
  value_map_put_daw_context(m, e.daw_context);
  value_map_put_content_refs(m, e.content_refs);
  value_map_put_opt_string(m, "notes", e.notes);
  value_map_put_key_rotation(m, e.key_rotation);
  value_map_put_identity_recovery(m, e.identity_recovery);
}

}  // namespace

JsonValue entry_payload(const LedgerEntry& entry) {
  JsonValue::Object o;
  // Matches the twelve members put_payload adds; a different count would only cost a reallocation
  // or some spare room.
  o.reserve(12);
  TreeMap m(o);
  put_payload(m, entry);
  return JsonValue(std::move(o));
}

namespace {

// Fills the thread's writer with the entry's canonical payload and hands its
// text to `use`; the writer is emptied again on every path.
template <class Use>
auto with_canonical_payload(const LedgerEntry& entry, Use&& use)
    -> Result<decltype(use(std::string_view())), CoreError> {
  // One writer per thread: its frames keep their buffers, so hashing entry
  // after entry allocates almost nothing.
  thread_local CanonicalJsonWriter w;
  // Also clears what an exception in an earlier call may have left behind, since a throw skips the
  // resets further down.
  w.reset();
  w.begin_object();
  WriterMap m(w);
  put_payload(m, entry);
  // status() moves the failure out of the map, so it is to be called once, after the last member
  // is put.
  JsonStatus s = m.status();
  // The outer object is closed only when every member went in cleanly; closing it can still fail,
  // so the status is checked after this.
  if (s.ok()) s = w.end_object();
  if (!s.ok()) {
    w.reset();
    return fail(CoreError::serialize(std::move(s).error()));
  }
  // The view points into the writer's own buffer, which the next line empties, so `use` must
  // return something that owns its data. It must not hash another entry on this thread either, as
  // that would reset the same writer.
  auto out = use(std::string_view(w.output()));
  w.reset();
  return out;
}

}  // namespace

// Gives a copy of exactly the text compute_entry_hash digests, and fails for the same entries.
Result<std::string, CoreError> canonical_entry_payload(const LedgerEntry& entry) {
  return with_canonical_payload(entry, [](std::string_view text) { return std::string(text); });
}

// The entry's own entry_hash and signature have no effect on the result, so this can run before
// they are set. append_locked relies on that: it fills the other fields, stores this hash, then
// signs it.
Result<std::string, CoreError> compute_entry_hash(const LedgerEntry& entry) {
  return with_canonical_payload(entry, [](std::string_view text) { return sha256_hex(text); });
}

}  // namespace kestrove
