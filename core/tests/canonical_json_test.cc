// Canonical JSON and the entry hash: exact bytes, key order, number forms,
// the writer's hooks, and one hash for every stored form of an entry.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/canonical_json.h"
#include "core/entry_hash.h"
#include "core/ledger_entry.h"

namespace kestrove {
namespace {

// The example entry: one captured file, no DAW context, notes with a tab.
LedgerEntry example_entry() {
  // Only the fields a test needs are set, so daw_context, timestamp_trusted, key_rotation,
  // identity_recovery and the reference's fingerprint stay absent and show up as null in the
  // payload.
  LedgerEntry e;
  e.entry_id = "E2";
  e.contributor_id = "C1";
  e.causal_position = 2;
  e.parent_entry_hashes = {"H1"};
  e.timestamp_local = "2025-03-01T14:02:11.250+01:00";
  e.event_type = EventType::ManualCheckpoint;
  ContentReference ref;
  ref.ref_id = "R1";
  ref.content_type = ContentType::DawSession;
  ref.sha256_hash = "S1";
  ref.byte_size = 4096;
  ref.storage = ContentStorage{"blob_store", "P1", false};
  e.content_refs = {ref};
  e.notes = "take 2\tfinal";
  // Both values are arbitrary, because the payload leaves out entry_hash and signature: a hash
  // cannot cover itself, and the signature is made over the hash. If either slipped into the
  // payload, kExampleHash would no longer match.
  e.entry_hash = "whatever";
  e.signature = "anything";
  return e;
}

// Members stand in sorted order at each level, not in the order example_entry() sets them. The
// text is a raw string, so \t here is a backslash and a t, the two characters the writer must put
// out for the tab in the notes. A change to example_entry() needs both this text and kExampleHash
// updated.
constexpr const char* kExamplePayload =
    R"({"causal_position":2,"content_refs":[{"byte_size":4096,"content_type":"daw_session",)"
    R"("perceptual_fingerprint":null,"ref_id":"R1","sha256_hash":"S1","storage":{"encrypted":false,)"
    R"("local_path":"P1","location":"blob_store"}}],"contributor_id":"C1","daw_context":null,)"
    R"("entry_id":"E2","event_type":"manual_checkpoint","identity_recovery":null,"key_rotation":null,)"
    R"("notes":"take 2\tfinal","parent_entry_hashes":["H1"],)"
    R"("timestamp_local":"2025-03-01T14:02:11.250+01:00","timestamp_trusted":null})";
// sha256sum of the payload above.
constexpr const char* kExampleHash =
    "1be74a670841ffcdfb912ba3733308d3859f885f93d9b292a4c4fb886923aca9";

// Turns a failure into readable text, so a string comparison shows the error message instead of
// reading a value from a failed result. No JSON text starts with '<', so the error text cannot
// pass for canonical output.
std::string canon(const JsonValue& v) {
  auto r = canonical_json_text(v);
  return r.ok() ? *r : "<error: " + r.error().message() + ">";
}

std::string hash_of(const LedgerEntry& e) {
  auto r = compute_entry_hash(e);
  return r.ok() ? *r : "<error: " + r.error().message() + ">";
}

TEST(EntryHash, ExamplePayloadAndHashAreExact) {
  auto payload = canonical_entry_payload(example_entry());
  ASSERT_TRUE(payload.ok());
  // Comparing the text as well as the hash tells causes apart: if only the hash differs, the bytes
  // are right and the hashing step has changed.
  EXPECT_EQ(*payload, kExamplePayload);
  EXPECT_EQ(hash_of(example_entry()), kExampleHash);
}

TEST(EntryHash, EveryOptionalIsPresentAsNullOrFilled) {
  // Three strings are set and the rest shows the defaults: position 0, empty lists and the
  // manual_checkpoint type. An empty list is written as [] and an absent optional as null; neither
  // is dropped.
  LedgerEntry e;
  e.entry_id = "E";
  e.contributor_id = "C";
  e.timestamp_local = "T";
  auto first = canonical_entry_payload(e);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first,
            R"({"causal_position":0,"content_refs":[],"contributor_id":"C","daw_context":null,)"
            R"("entry_id":"E","event_type":"manual_checkpoint","identity_recovery":null,)"
            R"("key_rotation":null,"notes":null,"parent_entry_hashes":[],"timestamp_local":"T",)"
            R"("timestamp_trusted":null})");

  e.event_type = EventType::KeyRotation;
  // An optional inside a filled optional follows the same rule: daw_context is now an object, yet
  // its missing daw_name is still written as null.
  e.daw_context = DawContext{std::nullopt, "linux"};
  e.timestamp_trusted = TrustedTimestamp{"rfc3161", "https://tsa", "tok", "2025"};
  e.key_rotation = KeyRotation{"N"};
  // The payload writer does not ask whether the event type fits: this key_rotation entry carries
  // an identity_recovery too, and both are written. Matching type and payload is left to chain
  // verification.
  e.identity_recovery = IdentityRecovery{{"X", "Y"}};
  auto full = canonical_entry_payload(e);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(
      *full,
      R"({"causal_position":0,"content_refs":[],"contributor_id":"C",)"
      R"("daw_context":{"daw_name":null,"os":"linux"},"entry_id":"E","event_type":"key_rotation",)"
      R"("identity_recovery":{"unrecoverable_contributor_ids":["X","Y"]},)"
      R"("key_rotation":{"new_contributor_id":"N"},"notes":null,"parent_entry_hashes":[],)"
      R"("timestamp_local":"T","timestamp_trusted":{"method":"rfc3161","timestamp":"2025",)"
      R"("token":"tok","tsa_url":"https://tsa"}})");
}

TEST(EntryHash, PayloadTreeAndDirectWritingAgree) {
  // The hash path drives the writer straight from the record; the payload
  // object written by the writer must give the very same bytes.
  std::vector<LedgerEntry> entries = {example_entry(), LedgerEntry{}};
  // This entry fills the optionals the example leaves empty and uses texts that need care: quotes,
  // a tab, a newline, and characters of two and four UTF-8 bytes. If the two paths escaped or
  // ordered anything differently, it would show here.
  LedgerEntry full = example_entry();
  full.event_type = EventType::IdentityRecovery;
  full.daw_context = DawContext{"Ableton \"Live\"\t12", "linux"};
  full.timestamp_trusted = TrustedTimestamp{"m\xC3\xA9thod", "u", "t\n", "ts"};
  full.key_rotation = KeyRotation{"\xF0\x9F\x98\x80"};
  full.identity_recovery = IdentityRecovery{{}};
  // The first reference stays as it was and the copy gets a fingerprint and encrypted set to true,
  // so one array holds both the null and the filled form.
  full.content_refs.push_back(full.content_refs[0]);
  full.content_refs[1].perceptual_fingerprint = "fp";
  full.content_refs[1].storage.encrypted = true;
  full.parent_entry_hashes = {"a", "b", "c"};
  entries.push_back(full);
  for (const auto& e : entries) {
    auto direct = canonical_entry_payload(e);
    auto tree = canonical_json_text(entry_payload(e));
    ASSERT_TRUE(direct.ok() && tree.ok());
    EXPECT_EQ(*direct, *tree);
  }
  // The count guards the hash: a further payload member, even one written as null, changes the
  // bytes and with them the hash of entries already stored.
  EXPECT_EQ(entry_payload(example_entry()).as_object().size(), 12u);
  EXPECT_EQ(entry_payload(example_entry()).find("entry_hash"), nullptr);
  EXPECT_EQ(entry_payload(example_entry()).find("signature"), nullptr);
}

TEST(EntryHash, OnlyHashAndSignatureAreLeftOut) {
  const LedgerEntry base = example_entry();
  const std::string h = hash_of(base);
  {
    LedgerEntry e = base;
    e.entry_hash = "";
    e.signature = "";
    EXPECT_EQ(hash_of(e), h);
  }
  struct Change {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; one with a
    // capture would not convert to it.
    void (*apply)(LedgerEntry&);
  };
  const std::vector<Change> changes = {
      {"one character of notes", [](LedgerEntry& e) { e.notes = "take 2\tfinaL"; }},
      {"notes absent", [](LedgerEntry& e) { e.notes.reset(); }},
      {"byte_size", [](LedgerEntry& e) { e.content_refs[0].byte_size = 4097; }},
      {"encrypted", [](LedgerEntry& e) { e.content_refs[0].storage.encrypted = true; }},
      {"content type", [](LedgerEntry& e) { e.content_refs[0].content_type = ContentType::Stem; }},
      {"parent order",
       [](LedgerEntry& e) {
         // This case and the next hold the same two parents in opposite order. Both hashes differ
         // from the base anyway, since a parent was added; that order counts is proved by
         // comparing the two with each other through seen.
         e.parent_entry_hashes = {"H0", "H1"};
       }},
      {"parent order swapped",
       [](LedgerEntry& e) {
         e.parent_entry_hashes = {"H1", "H0"};
       }},
      {"content_refs order",
       [](LedgerEntry& e) {
         // As with the parents, R0 goes before R1 here and after it in the next case, so the two
         // lists differ in order alone.
         ContentReference other = e.content_refs[0];
         other.ref_id = "R0";
         e.content_refs.insert(e.content_refs.begin(), other);
       }},
      {"content_refs order swapped",
       [](LedgerEntry& e) {
         ContentReference other = e.content_refs[0];
         other.ref_id = "R0";
         e.content_refs.push_back(other);
       }},
      {"event type", [](LedgerEntry& e) { e.event_type = EventType::SessionSave; }},
      {"daw context",
       [](LedgerEntry& e) {
         e.daw_context = DawContext{std::nullopt, "linux"};
       }},
  };
  // Holds the base hash and then each changed one, so a new hash is compared with all earlier ones
  // and the cases must differ pairwise, not just from the base.
  std::vector<std::string> seen = {h};
  for (const auto& c : changes) {
    LedgerEntry e = base;
    c.apply(e);
    const std::string changed = hash_of(e);
    // A SHA-256 hash has 64 hex digits. Without this check, the error text hash_of() returns on
    // failure would count as merely another different string.
    EXPECT_EQ(changed.size(), 64u) << c.name;
    for (const auto& s : seen) EXPECT_NE(changed, s) << c.name;
    seen.push_back(changed);
  }
}

TEST(EntryHash, EveryStoredFormOfOneEntryHashesAlike) {
  const std::string expected = kExampleHash;
  // The stored forms differ in member order, spacing, escapes, absent against null optionals,
  // objects against positional arrays, and in entry_hash and signature. The array form stops after
  // the signature, so the two optionals that would follow it are read as absent. None of this may
  // reach the hash, because it is computed from the record and not from the stored text.
  const std::vector<std::pair<const char*, std::string>> lines = {
      {"written line", serialize_ledger_entry(example_entry())},
      {"members reversed, spaced, escaped, optional members absent, extra member",
       R"( { "signature" : "s2", "entry_hash":"h2", "notes":"take 2\u0009fin\u0061l",)"
       R"( "content_refs":[{"storage":{"encrypted":false,"location":"blob_store","local_path":"P\u0031"},)"
       R"("byte_size":4096,"sha256_hash":"S1","content_type":"daw_session","ref_id":"R1"}],)"
       R"( "event_type":"manual_checkpoint", "timestamp_local":"2025-03-01T14:02:11.250+01:00",)"
       R"( "parent_entry_hashes":["H1"], "causal_position":2, "contributor_id":"C\u0031",)"
       R"( "entry_id":"E2", "unknown_member":{"x":[1,2]} } )"},
      {"optional members null",
       R"({"entry_id":"E2","contributor_id":"C1","causal_position":2,"parent_entry_hashes":["H1"],)"
       R"("timestamp_local":"2025-03-01T14:02:11.250+01:00","timestamp_trusted":null,)"
       R"("event_type":"manual_checkpoint","daw_context":null,"content_refs":[["R1","daw_session",)"
       R"("S1",null,4096,["blob_store","P1",false]]],"notes":"take 2\tfinal","entry_hash":"",)"
       R"("signature":"","key_rotation":null,"identity_recovery":null})"},
      {"array form",
       R"(["E2","C1",2,["H1"],"2025-03-01T14:02:11.250+01:00",null,"manual_checkpoint",null,)"
       R"([{"ref_id":"R1","content_type":"daw_session","sha256_hash":"S1","byte_size":4096,)"
       R"("storage":{"location":"blob_store","local_path":"P1","encrypted":false}}],)"
       R"("take 2\tfinal","x","y"])"},
  };
  for (const auto& [name, line] : lines) {
    auto e = deserialize_ledger_entry(line);
    ASSERT_TRUE(e.ok()) << name << ": " << e.error().message();
    EXPECT_EQ(hash_of(*e), expected) << name;
  }
}

TEST(CanonicalJson, KeysSortByUtf16CodeUnits) {
  // Byte order would put U+FFFD (EF BF BD) before U+1F600 (F0 9F 98 80);
  // UTF-16 puts the surrogate D83D before FFFD.
  JsonValue::Object o;
  // The keys come in unsorted, so the order of the result is the writer's work. By code unit they
  // run A (41), _ (5F), a (61), aa, b (62), then é (E9); a goes before aa because a prefix sorts
  // first.
  for (const char* k : {"\xEF\xBF\xBD", "b", "\xC3\xA9", "aa", "_", "a", "\xF0\x9F\x98\x80", "A"}) {
    o.emplace_back(k, JsonValue::u64(1));
  }
  EXPECT_EQ(canon(JsonValue(o)),
            "{\"A\":1,\"_\":1,\"a\":1,\"aa\":1,\"b\":1,\"\xC3\xA9\":1,\"\xF0\x9F\x98\x80\":1,"
            "\"\xEF\xBF\xBD\":1}");

  // Nested objects sort too; lists keep their order; empties stay compact.
  auto v = parse_json_value(
      R"({"z":{"y":[3,{"b":null,"a":true}],"x":{}},"k\n":[],"k\t":"v","K":false})");
  ASSERT_TRUE(v.ok());
  // Sorting looks at the unescaped keys: tab (09) comes before newline (0A), so "k\t" leads.
  // Sorting the escaped text would turn them round, as n comes before t.
  EXPECT_EQ(canon(*v),
            R"({"K":false,"k\t":"v","k\n":[],"z":{"x":{},"y":[3,{"a":true,"b":null}]}})");
}

TEST(CanonicalJson, StringEscapes) {
  // The zero byte is added as a single char, because inside a plain literal it would end the text
  // there.
  const std::string text = std::string("\t\n\"\\") + '\0' + "\x1f\x08\x0c\r/\x7f\xC3\xA9";
  EXPECT_EQ(canon(JsonValue(text)), "\"\\t\\n\\\"\\\\\\u0000\\u001f\\b\\f\\r/\x7f\xC3\xA9\"");
  // Keys are escaped the same way and sorted by their unescaped text.
  JsonValue::Object o;
  o.emplace_back("\"q", JsonValue(nullptr));
  o.emplace_back("\x01", JsonValue(nullptr));
  EXPECT_EQ(canon(JsonValue(o)), R"({"\u0001":null,"\"q":null})");
}

TEST(CanonicalJson, EscapesAtEveryPositionOfLongTexts) {
  // Long texts are scanned eight bytes at a time; an escape anywhere in a
  // word must still be found. The store's JSON writer escapes the same bytes.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\0'}) {
    // 21 bytes make two full words of eight and a tail of five, so the special byte visits each
    // place in a word and in the tail.
    for (size_t pos = 0; pos < 21; ++pos) {
      std::string text(21, 'x');
      text[pos] = special;
      // Puts a byte with the top bit set beside the special one, where a word-wise test could
      // confuse them. The shift of nine wraps round, for example from 15 to 3, and cannot land on
      // the special byte itself.
      text[(pos + 9) % 21] = '\xC3';
      std::string expected;
      append_json_string(expected, text);
      EXPECT_EQ(canon(JsonValue(text)), expected) << int(special) << " at " << pos;
    }
  }
  // Bytes just around the escaped range pass through: space, DEL, 0x80.
  const std::string edge = std::string(16, ' ') + "\x7f\x80\x20";
  EXPECT_EQ(canon(JsonValue(edge)), "\"" + edge + "\"");
}

TEST(CanonicalJson, NumberForms) {
  struct Case {
    JsonValue v;
    const char* text;
  };
  // Whole numbers go through the nearest double: 2^53 + 1 lies halfway between two doubles and
  // goes to the even one, 9007199254740992. Exponents start at 1e21 and at 1e-7, so 1e20 and
  // 0.000001 are still written out, and negative zero loses its sign.
  const std::vector<Case> cases = {
      {JsonValue::u64(0), "0"},
      {JsonValue::u64(9007199254740993ull), "9007199254740992"},
      {JsonValue::u64(18446744073709551615ull), "18446744073709552000"},
      {JsonValue(JsonNumber::from_i64(-42)), "-42"},
      {JsonValue::f64(1e21), "1e+21"},
      {JsonValue::f64(1e20), "100000000000000000000"},
      {JsonValue::f64(1e-7), "1e-7"},
      {JsonValue::f64(0.000001), "0.000001"},
      {JsonValue::f64(-0.0), "0"},
      {JsonValue::f64(-1.5), "-1.5"},
      {JsonValue::f64(123.456), "123.456"},
      {JsonValue::f64(1.5e300), "1.5e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.v), c.text);

  // A value given to the writer keeps the RFC's nearest-double form...
  EXPECT_EQ(canon(JsonValue::u64(9007199254740993ull)), "9007199254740992");
  EXPECT_EQ(canon(JsonValue::u64(18446744073709551615ull)), "18446744073709552000");

  // ...but the entry hash covers whole numbers only up to 2^53 - 1: above it
  // two values share one text, so such an entry is never hashed.
  LedgerEntry e = example_entry();
  // The limit itself is still allowed, in both fields, and is written with all its digits.
  e.causal_position = 9007199254740991ull;
  e.content_refs[0].byte_size = 9007199254740991ull;
  auto p = canonical_entry_payload(e);
  ASSERT_TRUE(p.ok());
  EXPECT_NE(p->find(R"("causal_position":9007199254740991,)"), std::string::npos);
  EXPECT_NE(p->find(R"("byte_size":9007199254740991,)"), std::string::npos);
  // 2^53 is refused although a double holds it exactly, because 2^53 + 1 would be written with the
  // same digits. Each row puts one field over the limit and leaves the other at 1, so the message
  // must name the right field.
  const struct {
    std::uint64_t position, size;
    const char* message;
  } refused[] = {
      {9007199254740993ull, 1,
       "failed to serialize JSON: causal_position 9007199254740993 is above 9007199254740991 "
       "(2^53 - 1), the largest whole number the entry hash covers exactly"},
      {1, 9007199254740992ull,
       "failed to serialize JSON: byte_size 9007199254740992 is above 9007199254740991 (2^53 - "
       "1), the largest whole number the entry hash covers exactly"},
      {1, 18446744073709551615ull,
       "failed to serialize JSON: byte_size 18446744073709551615 is above 9007199254740991 (2^53 "
       "- 1), the largest whole number the entry hash covers exactly"},
  };
  for (const auto& c : refused) {
    e.causal_position = c.position;
    e.content_refs[0].byte_size = c.size;
    auto h = compute_entry_hash(e);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().message(), c.message);
  }
}

TEST(CanonicalJson, NaNAndInfinityAreRefusedWithoutWriting) {
  // A NaN also has a sign bit, so both signs are tried; a check that compared bit patterns could
  // miss one of them.
  const double bad[] = {
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    CanonicalJsonWriter w;
    auto s = w.write_canonical_f64(v);
    ASSERT_FALSE(s.ok()) << v;
    EXPECT_EQ(s.error().message(), "NaN and Infinity are not valid JSON numbers");
    // The value is checked before anything is appended, so a refusal leaves no partial number
    // behind.
    EXPECT_EQ(w.output(), "");
    // Inside an object and through the value walk alike.
    JsonValue::Object o;
    o.emplace_back("n", JsonValue::f64(v));
    auto text = canonical_json_text(JsonValue(std::move(o)));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), "NaN and Infinity are not valid JSON numbers");
  }
  // The writer is usable again afterwards.
  EXPECT_EQ(canonical_json_text(JsonValue::f64(2.5)).value(), "2.5");
}

TEST(CanonicalJson, HooksOutOfOrderFailWithTheirMessages) {
  struct Case {
    const char* message;
    JsonStatus (*call)(CanonicalJsonWriter&);
  };
  const std::vector<Case> cases = {
      {"begin_object_key called before begin_object",
       [](CanonicalJsonWriter& w) { return w.begin_object_key(); }},
      {"end_object_key called before begin_object",
       [](CanonicalJsonWriter& w) { return w.end_object_key(); }},
      {"end_object_value called before begin_object",
       [](CanonicalJsonWriter& w) { return w.end_object_value(); }},
      {"end_object called before begin_object",
       [](CanonicalJsonWriter& w) { return w.end_object(); }},
  };
  for (const auto& c : cases) {
    // Each case gets a new writer, as the messages are about a call made while no object is open.
    CanonicalJsonWriter w;
    auto s = c.call(w);
    ASSERT_FALSE(s.ok()) << c.message;
    EXPECT_EQ(s.error().message(), c.message);
    // CoreError::serialize() adds the prefix that the entry hash refusals in NumberForms carry;
    // the writer's own error comes without it.
    EXPECT_EQ(CoreError::serialize(s.error()).message(),
              std::string("failed to serialize JSON: ") + c.message);
  }

  // A key that is not a JSON string, or is not UTF-8, is refused.
  CanonicalJsonWriter w;
  w.begin_object();
  ASSERT_TRUE(w.begin_object_key().ok());
  w.write_canonical_null();
  ASSERT_TRUE(w.end_object_key().ok());
  w.write_canonical_bool(true);
  // The null written as key is accepted by end_object_key() and refused only here, when the member
  // is completed. Callers must therefore check this status too, not just the one for the key.
  auto s = w.end_object_value();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "invalid UTF-8 key");

  JsonValue::Object bad;
  // C3 opens a two-byte character whose second byte is missing.
  bad.emplace_back("\xC3", JsonValue(nullptr));
  auto r = canonical_json_text(JsonValue(bad));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid UTF-8 key");

  // Key bytes that are no JSON at all fail with the reader's own message.
  CanonicalJsonWriter w2;
  w2.begin_object();
  ASSERT_TRUE(w2.begin_object_key().ok());
  ASSERT_TRUE(w2.write_canonical_f64(1.5).ok());
  // The two writes run together as 1.5null, which does not parse at all, whereas the null above
  // was valid JSON of the wrong type. The position in the error shows that it comes from the
  // parser.
  w2.write_canonical_null();
  ASSERT_TRUE(w2.end_object_key().ok());
  auto s2 = w2.end_object_value();
  ASSERT_FALSE(s2.ok());
  EXPECT_TRUE(s2.error().has_position()) << s2.error().message();
}

TEST(CanonicalJson, DrivenByHandAFrameCollectsMembersUntilClosed) {
  CanonicalJsonWriter w;
  // The hooks go in a fixed order: begin_object(), then for each member begin_object_key(), the
  // key, end_object_key(), the value and end_object_value(), and at last end_object().
  w.begin_object();
  for (const char* k : {"b", "a", "b"}) {
    ASSERT_TRUE(w.begin_object_key().ok());
    w.write_canonical_string(k);
    ASSERT_TRUE(w.end_object_key().ok());
    w.write_canonical_string(std::string("v") + k);
    ASSERT_TRUE(w.end_object_value().ok());
  }
  EXPECT_EQ(w.output(), "");  // nothing reaches the output before the close
  // Members can be put in order only once all are known: b arrives before a here and must come out
  // after it.
  ASSERT_TRUE(w.end_object().ok());
  EXPECT_EQ(w.open_frames(), 0u);
  // A repeated key keeps its place and takes the later value.
  EXPECT_EQ(w.output(), R"({"a":"va","b":"vb"})");
}

}  // namespace
}  // namespace kestrove
