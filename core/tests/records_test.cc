// Reading and writing the store's records: forms, defaults, golden bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/key_backup.h"
#include "core/ledger_entry.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry.h"
#include "core/store_file.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;

// Gives the bare text of the fault without its position, so a test can compare the whole string.
// The registry and config messages checked further down also carry a path, line and column. An
// accepted input yields "<accepted>", so a missing fault shows up as a readable mismatch instead
// of a read of an error that does not exist.
std::string fault(const JsonStatus& s) { return s.ok() ? "<accepted>" : s.error().text; }
template <class T>
std::string fault(const JsonResult<T>& r) {
  return r.ok() ? "<accepted>" : r.error().text;
}

// One entry that runs through the escaping rules: the notes hold a tab, quotes, a two-byte UTF-8
// letter, a slash and the control byte 0x1f, and the local path holds a backslash.
// timestamp_trusted, perceptual_fingerprint, key_rotation and identity_recovery stay unset, so
// they must be written as null. Changing a value here also changes the golden line in the next
// test.
LedgerEntry sample_entry() {
  LedgerEntry e;
  e.entry_id = "E2";
  e.contributor_id = "C1";
  e.causal_position = 2;
  e.parent_entry_hashes = {"H1"};
  e.timestamp_local = "2025-03-01T14:02:11.250+01:00";
  e.event_type = EventType::ManualCheckpoint;
  e.daw_context = DawContext{"Ableton Live", "linux"};
  ContentReference ref;
  ref.ref_id = "R1";
  ref.content_type = ContentType::DawSession;
  ref.sha256_hash = "S1";
  ref.byte_size = 4096;
  ref.storage = ContentStorage{"blob_store", "sub\\P1.als", false};
  e.content_refs = {ref};
  // A hex escape takes in every hex digit that follows it. The slash ends \xA9 and the closing
  // quote ends \x1f; a letter from a to f put there instead would become part of the escape.
  e.notes = "take 2\tfinal \"mix\" \xC3\xA9/\x1f";
  e.entry_hash = "ab";
  e.signature = "sig";
  return e;
}

// ---- ledger entries --------------------------------------------------------

TEST(LedgerEntryRecord, CompactLineIsByteExact) {
  EXPECT_EQ(
      serialize_ledger_entry(sample_entry()),
      R"({"entry_id":"E2","contributor_id":"C1","causal_position":2,"parent_entry_hashes":["H1"],)"
      R"("timestamp_local":"2025-03-01T14:02:11.250+01:00","timestamp_trusted":null,)"
      R"("event_type":"manual_checkpoint","daw_context":{"daw_name":"Ableton Live","os":"linux"},)"
      R"("content_refs":[{"ref_id":"R1","content_type":"daw_session","sha256_hash":"S1",)"
      R"("perceptual_fingerprint":null,"byte_size":4096,"storage":{"location":"blob_store",)"
      R"("local_path":"sub\\P1.als","encrypted":false}}],)"
      R"("notes":"take 2\tfinal \"mix\" )"
      "\xC3\xA9/\\u001f"
      R"(","entry_hash":"ab","signature":"sig","key_rotation":null,"identity_recovery":null})");
}

// Fills the optionals that sample_entry leaves unset at the top level, so their nested records
// take part in the round trip. Writing the parsed entry again must also give the same line, which
// catches a difference that comparing the two structs could miss.
TEST(LedgerEntryRecord, ReadsBackWhatItWritesInEveryForm) {
  LedgerEntry e = sample_entry();
  e.timestamp_trusted = TrustedTimestamp{"m", "u", "t", "ts"};
  e.key_rotation = KeyRotation{"N"};
  e.identity_recovery = IdentityRecovery{{"A", "B"}};
  const std::string line = serialize_ledger_entry(e);
  auto back = deserialize_ledger_entry(line);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, e);
  EXPECT_EQ(serialize_ledger_entry(*back), line);
  // With the spaces and the tab gone from the notes and the DAW name, no string value holds
  // whitespace. A blank found in the line could then only come from the writer itself.
  LedgerEntry plain = e;
  plain.notes = "x";
  plain.daw_context->daw_name = "Live";
  EXPECT_EQ(serialize_ledger_entry(plain).find_first_of(" \t\n\r"), std::string::npos);

  // The pretty form reads back equal too.
  JsonWriter w(JsonWriter::Style::Pretty);
  write_ledger_entry(w, e);
  auto pretty = deserialize_ledger_entry(w.text());
  ASSERT_TRUE(pretty.ok()) << pretty.error().message();
  EXPECT_EQ(*pretty, e);

  // Array form: values in field order.
  auto arr = deserialize_ledger_entry(
      R"(["E2","C1",2,["H1"],"T",["m","u","t","ts"],"key_rotation",null,[],null,"h","s",)"
      R"(["N"],[["A"]]])");
  // In the array above, the seventh value "key_rotation" is the event type, not a field name. The
  // last two values are records in array form themselves: ["N"] is a KeyRotation with its one
  // field, and in [["A"]] the outer brackets are the IdentityRecovery and the inner ones its list
  // of ids.
  ASSERT_TRUE(arr.ok()) << arr.error().message();
  EXPECT_EQ(arr->key_rotation->new_contributor_id, "N");
  EXPECT_EQ(arr->identity_recovery->unrecoverable_contributor_ids.size(), 1u);
}

// An optional that is left out and one given as null must load as the same entry. The second text
// omits five optionals, reverses the order of the rest and adds an unknown nested key. Writing it
// back restores the fixed order and the nulls and drops the unknown key, so the output equals the
// first text.
TEST(LedgerEntryRecord, AbsentAndNullOptionalsAreEqual) {
  const std::string with_nulls =
      R"({"entry_id":"E","contributor_id":"C","causal_position":0,"parent_entry_hashes":[],)"
      R"("timestamp_local":"T","timestamp_trusted":null,"event_type":"manual_checkpoint",)"
      R"("daw_context":null,"content_refs":[],"notes":null,"entry_hash":"h","signature":"s",)"
      R"("key_rotation":null,"identity_recovery":null})";
  const std::string reversed_without =
      R"({"signature":"s","entry_hash":"h","content_refs":[],"event_type":"manual_checkpoint",)"
      R"("timestamp_local":"T","parent_entry_hashes":[],"causal_position":0,)"
      R"("contributor_id":"C","extra":{"deep":[1,[2,{"x":null}]]},"entry_id":"E"})";
  auto a = deserialize_ledger_entry(with_nulls);
  auto b = deserialize_ledger_entry(reversed_without);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(serialize_ledger_entry(*b), with_nulls);

  // An array may stop after the signature, since the two fields behind it are optional. Twelve
  // values are therefore enough, while the eleven in ShapeFaults lack the signature and are
  // refused.
  auto twelve = deserialize_ledger_entry(
      R"(["E","C",0,[],"T",null,"manual_checkpoint",null,[],null,"h","s"])");
  ASSERT_TRUE(twelve.ok());
  EXPECT_EQ(*twelve, *a);
}

TEST(LedgerEntryRecord, ShapeFaults) {
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  };
  // An object left open after its last comma. It holds seven of the nine required fields; each
  // case adds entry_hash and signature itself, or leaves them out on purpose, and closes the
  // brace.
  const std::string head =
      R"({"entry_id":"E","contributor_id":"C","causal_position":0,"parent_entry_hashes":[],)"
      R"("timestamp_local":"T","event_type":"manual_checkpoint","content_refs":[],)";
  // Reading stops at the first fault. A bad value or a repeated key is reported at once, even when
  // required fields are missing too, as with causal_position -1. Missing fields are looked for
  // once the object ends, and the earliest in field order is named, so entry_hash comes before
  // signature. A key given as null counts as seen, and an unknown key is skipped but its value
  // must still be valid JSON.
  const Case cases[] = {
      {"duplicate notes after null",
       head + R"("notes":null,"notes":"x","entry_hash":"h","signature":"s"})",
       "duplicate field `notes`"},
      {"no hash, no signature", head + R"("notes":null})", "missing field `entry_hash`"},
      {"eleven values", R"(["E","C",0,[],"T",null,"manual_checkpoint",null,[],null,"h"])",
       "invalid length 11, expected struct LedgerEntry with 14 elements"},
      {"fifteen values",
       R"(["E","C",0,[],"T",null,"manual_checkpoint",null,[],null,"h","s",null,null,1])",
       "trailing characters"},
      {"empty daw_context", head + R"("daw_context":{},"entry_hash":"h","signature":"s"})",
       "missing field `os`"},
      {"short daw_context array", head + R"("daw_context":["x"],"entry_hash":"h","signature":"s"})",
       "invalid length 1, expected struct DawContext with 2 elements"},
      {"short rotation array", head + R"("key_rotation":[],"entry_hash":"h","signature":"s"})",
       "invalid length 0, expected struct KeyRotation with 1 element"},
      {"negative position", R"({"causal_position":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"content_refs null", R"({"entry_id":"E","content_refs":null})",
       "invalid type: null, expected a sequence"},
      {"unknown key with bad JSON", head + R"("x":[1,},"entry_hash":"h","signature":"s"})",
       "expected value"},
      {"record as a number", "7", "invalid type: integer `7`, expected struct LedgerEntry"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fault(deserialize_ledger_entry(c.line)), c.expected) << c.name;

  // The head already has event_type as a plain string, so giving it again in object form is still
  // a repeat. That fault comes before the missing entry_hash and signature are noticed.
  auto obj_form = deserialize_ledger_entry(head + R"("event_type":{"config_change":null}})");
  EXPECT_EQ(fault(obj_form), "duplicate field `event_type`");
  // An enum value may be written as an object whose one key is the variant and whose value is
  // null. The position is 2^64 - 1, the largest u64; going through a double would round it to
  // 2^64, so it has to be read as an integer.
  auto only_os = deserialize_ledger_entry(
      R"({"entry_id":"E","contributor_id":"C","causal_position":18446744073709551615,)"
      R"("parent_entry_hashes":[],"timestamp_local":"T","event_type":{"config_change":null},)"
      R"("daw_context":{"os":"linux"},"content_refs":[],"entry_hash":"h","signature":"s"})");
  ASSERT_TRUE(only_os.ok()) << only_os.error().message();
  EXPECT_EQ(only_os->event_type, EventType::ConfigChange);
  EXPECT_EQ(only_os->causal_position, UINT64_MAX);
  EXPECT_FALSE(only_os->daw_context->daw_name.has_value());
}

TEST(ContentReferenceRecord, Forms) {
  // Returns the fault text together with whatever was read into ref, so one call serves both the
  // accepted and the refused inputs. After a fault only the text is of use, and the tests below
  // then look at .first alone.
  auto read = [](const std::string& text) {
    JsonReader r(text);
    ContentReference ref;
    auto s = deserialize_content_reference(r, ref);
    return std::make_pair(fault(s), ref);
  };
  const std::string storage = R"({"location":"l","local_path":"a\\b","encrypted":false})";
  // The keys come in reverse field order with an unknown one among them, which shows that fields
  // are matched by name and not by place. byte_size is again the largest u64.
  auto [ok, ref] = read(R"({"storage":)" + storage +
                        R"(,"zzz":[[]],"byte_size":18446744073709551615,"sha256_hash":"S",)"
                        R"("content_type":"stem","ref_id":"R"})");
  EXPECT_EQ(ok, "<accepted>");
  EXPECT_EQ(ref.content_type, ContentType::Stem);
  EXPECT_EQ(ref.storage.local_path, "a\\b");
  EXPECT_FALSE(ref.perceptual_fingerprint.has_value());
  std::string compact;
  // The fingerprint was absent in the input and is written as null. The path holds one backslash
  // in memory and two in the text, as the raw search string spells it.
  serialize_content_reference(compact, ref);
  EXPECT_NE(compact.find(R"("perceptual_fingerprint":null)"), std::string::npos);
  EXPECT_NE(compact.find(R"("local_path":"a\\b")"), std::string::npos);

  // Six values make a whole reference. Five leave out the storage and count as too short, while a
  // seventh is found where the closing bracket should be and so reads as trailing characters
  // instead of a wrong length.
  EXPECT_EQ(read(R"(["R",{"midi":null},"S",null,0,)" + storage + "]").first, "<accepted>");
  EXPECT_EQ(read(R"(["R","midi","S",null,0])").first,
            "invalid length 5, expected struct ContentReference with 6 elements");
  EXPECT_EQ(read(R"(["R","midi","S",null,0,)" + storage + ",1]").first, "trailing characters");
  EXPECT_EQ(read(R"({"perceptual_fingerprint":null,"perceptual_fingerprint":"x"})").first,
            "duplicate field `perceptual_fingerprint`");
  // Variant names match by exact case, so the C++ spelling Stem is refused. In the object form the
  // value after the variant name must be null, and a 0 there is a type fault.
  EXPECT_EQ(read(R"({"content_type":"Stem"})").first,
            "unknown variant `Stem`, expected one of `daw_session`, `audio_bounce`, `midi`, "
            "`stem`, `other`");
  EXPECT_EQ(read(R"({"content_type":{"midi":0}})").first,
            "invalid type: integer `0`, expected unit");
  // A fraction is not rounded to fit an integer field. The missing storage goes unmentioned
  // because the bad number is met first. In the next case the storage is present, and the fault
  // comes from inside it.
  EXPECT_EQ(read(R"({"ref_id":"R","content_type":"midi","sha256_hash":"S","byte_size":1.5})").first,
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(read(R"({"ref_id":"R","content_type":"midi","sha256_hash":"S","byte_size":1,)"
                 R"("storage":{"location":"l","local_path":"p"}})")
                .first,
            "missing field `encrypted`");
}

// ---- manifest --------------------------------------------------------------

WorkManifest sample_manifest() {
  // current_head_hash and the contributor's last two fields stay unset and show up as null in the
  // golden text. The contributor is built by position, so the order of the struct's members
  // matters here.
  WorkManifest m;
  m.schema_version = "0.2";
  m.work_id = "5f0c7a9e-1d2b-4c3d-8e4f-a0b1c2d3e4f5";
  m.title = "Night Drive";
  m.created_at = "2025-03-01T14:02:11.250+01:00";
  m.contributors = {
      Contributor{"c1", "Ana", "PK=", "2025-03-01T14:02:11.250+01:00", std::nullopt, std::nullopt}};
  m.current_sequence = 0;
  return m;
}

TEST(ManifestRecord, PrettyTextIsByteExactAndReadsBack) {
  const std::string expected =
      "{\n"
      "  \"schema_version\": \"0.2\",\n"
      "  \"work_id\": \"5f0c7a9e-1d2b-4c3d-8e4f-a0b1c2d3e4f5\",\n"
      "  \"title\": \"Night Drive\",\n"
      "  \"created_at\": \"2025-03-01T14:02:11.250+01:00\",\n"
      "  \"contributors\": [\n"
      "    {\n"
      "      \"contributor_id\": \"c1\",\n"
      "      \"display_name\": \"Ana\",\n"
      "      \"public_key\": \"PK=\",\n"
      "      \"key_created_at\": \"2025-03-01T14:02:11.250+01:00\",\n"
      "      \"device_label\": null,\n"
      "      \"key_backed_up_at\": null\n"
      "    }\n"
      "  ],\n"
      "  \"current_head_hash\": null,\n"
      "  \"current_sequence\": 0\n"
      "}";
  // The pretty form indents by two spaces a level, puts a space after each colon and ends at the
  // closing brace with no newline. Reading the golden text back must give an equal manifest, so
  // neither direction can change alone.
  EXPECT_EQ(work_manifest_text(sample_manifest()), expected);
  auto back = parse_work_manifest(expected);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sample_manifest());

  // Nested inside a larger file, the manifest keeps the writer's indentation.
  JsonWriter w(JsonWriter::Style::Pretty);
  // Here the manifest is written into an object that is already open. Its fields must move one
  // level in: schema_version goes from two spaces to four and display_name from six to eight. Had
  // the text been made separately and pasted in, the inner lines would keep their old indentation.
  w.begin_object();
  w.key("manifest");
  serialize_work_manifest(sample_manifest(), w);
  w.end_object();
  EXPECT_NE(w.text().find("\n  \"manifest\": {\n    \"schema_version\": \"0.2\",\n"),
            std::string::npos);
  EXPECT_NE(w.text().find("\n        \"display_name\": \"Ana\",\n"), std::string::npos);
  // The last seven characters are the 0 of current_sequence, a newline, two spaces and the
  // manifest's brace, then a newline and the outer brace.
  EXPECT_EQ(w.text().substr(w.text().size() - 7), "0\n  }\n}");
}

TEST(ManifestRecord, ReadingRules) {
  // Both contributor forms may stand in one list, and the optionals may be absent. The public key
  // is kept as plain text at this stage: a value that is not Base64 still loads, so code that uses
  // the key cannot take its form for granted.
  auto m = parse_work_manifest(
      R"({"schema_version":"0.1","work_id":"w","created_at":"t","current_sequence":3,)"
      R"("contributors":[["c","n","k","t",null,null],{"contributor_id":"d","display_name":"n",)"
      R"("public_key":"not base64","key_created_at":"t"}]})");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_FALSE(m->title.has_value());
  EXPECT_EQ(m->contributors.size(), 2u);
  EXPECT_NE(work_manifest_text(*m).find("\"device_label\": null"), std::string::npos);

  // contributors is missing here as well, but work_id comes earlier in field order and is the one
  // named. title is missing too and is no fault, being optional.
  EXPECT_EQ(fault(parse_work_manifest(
                R"({"schema_version":"0.2","created_at":"t","current_sequence":0})")),
            "missing field `work_id`");
  // Numbers are not taken from strings, and a negative integer is a value fault, not a type fault.
  EXPECT_EQ(fault(parse_work_manifest(R"({"current_sequence":"3"})")),
            "invalid type: string \"3\", expected u64");
  EXPECT_EQ(fault(parse_work_manifest(R"({"current_sequence":-3})")),
            "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(fault(parse_work_manifest(R"(["0.2","w",null,"t",[]])")),
            "invalid length 5, expected struct WorkManifest with 7 elements");
  // An array row needs all six values, even though the last two may be null. The nested record
  // reports the fault, so the message names Contributor and not WorkManifest.
  EXPECT_EQ(fault(parse_work_manifest(R"({"contributors":[["c","n","k","t",null]]})")),
            "invalid length 5, expected struct Contributor with 6 elements");
}

// ---- project configuration -------------------------------------------------

const char* kDefaultConfig =
    "{\n"
    "  \"checkpoint_policy\": {\n"
    "    \"mode\": \"manual\",\n"
    "    \"event_triggers\": [],\n"
    "    \"collapse_window_minutes\": null\n"
    "  },\n"
    "  \"retention_policy\": {\n"
    "    \"store_blobs\": false,\n"
    "    \"purge_blobs_older_than_days\": null,\n"
    "    \"always_keep_latest_versions\": null,\n"
    "    \"storage_milestones_gb\": [\n"
    "      10,\n"
    "      20,\n"
    "      40,\n"
    "      60,\n"
    "      80,\n"
    "      100\n"
    "    ],\n"
    "    \"last_notified_milestone_gb\": null\n"
    "  },\n"
    "  \"verification_history\": {\n"
    "    \"last_verified_at\": null,\n"
    "    \"last_verified_ok\": null,\n"
    "    \"last_verified_detail\": null\n"
    "  },\n"
    "  \"evidence_pack_builds\": []\n"
    "}";

TEST(ProjectConfigRecord, DefaultFileIsByteExact) {
  const std::string text = project_config_text(default_project_config());
  EXPECT_EQ(text, kDefaultConfig);
  // The size and the count of newlines restate the golden text: 27 lines with no final newline
  // make 26. Turning store_blobs from false to true takes away one letter, hence 545 bytes.
  EXPECT_EQ(text.size(), 546u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 26);
  ProjectConfig keep = default_project_config();
  keep.retention_policy.store_blobs = true;
  EXPECT_EQ(project_config_text(keep).size(), 545u);
}

// checkpoint_policy is required. Each of the other three parts gets its default when it is missing
// altogether, but a part that is present is read strictly and must hold its own required fields.
TEST(ProjectConfigRecord, DefaultsApplyOnlyToWholeMissingParts) {
  const fs::path p = "/store/config.json";
  auto c = deserialize_project_config(
      R"({"checkpoint_policy":{"mode":"manual","event_triggers":[]},"note":{"a":[1]}})", p);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, default_project_config());
  EXPECT_EQ(project_config_text(*c), kDefaultConfig);

  // In the array form the missing values at the end get defaults in the same way, so a single
  // checkpoint policy makes a complete config.
  auto one = deserialize_project_config(R"([{"mode":"m","event_triggers":["x"]}])", p);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->retention_policy, RetentionPolicy{});

  // Unlike fault, this returns the full message with path and position. The string is returned by
  // value, and the joined texts passed in through c_str() live until the end of the statement that
  // makes the call.
  auto msg = [&](const char* text) {
    auto r = deserialize_project_config(text, p);
    return r.ok() ? std::string("<accepted>") : r.error().message();
  };
  // Columns count from 1 and the fault is placed at the closing brace, the second character. An
  // empty text has no character to point at and gives column 0.
  EXPECT_EQ(msg("{}"),
            "failed to parse config at /store/config.json: missing field `checkpoint_policy` at "
            "line 1 column 2");
  EXPECT_EQ(msg(""),
            "failed to parse config at /store/config.json: EOF while parsing a value at "
            "line 1 column 0");
  EXPECT_EQ(msg("[]"),
            "failed to parse config at /store/config.json: invalid length 0, expected struct "
            "ProjectConfig with 4 elements at line 1 column 2");
  const std::string cp = R"({"mode":"m","event_triggers":[]})";
  // The first four values are valid, including an empty object for the verification history, whose
  // fields may be absent. Only the fifth value is at fault.
  EXPECT_NE(msg(("[" + cp + R"(,{"store_blobs":true,"storage_milestones_gb":[]},{},[],1])").c_str())
                .find("trailing characters"),
            std::string::npos);
  EXPECT_NE(msg(R"({"checkpoint_policy":{"event_triggers":[]}})").find("missing field `mode`"),
            std::string::npos);
  // An absent retention_policy would be filled with defaults, but an empty one is present and
  // therefore lacks store_blobs. Mixing given and default values inside one part is thus ruled out
  // for required fields.
  EXPECT_NE(msg((R"({"checkpoint_policy":)" + cp + R"(,"retention_policy":{}})").c_str())
                .find("missing field `store_blobs`"),
            std::string::npos);
  // Another open fragment: the cases below add one numeric field and close both braces. 4294967295
  // is 2^32 - 1 and still fits a u32; 4294967296 is one more and is refused instead of wrapping
  // round to 0.
  const std::string rp = R"(,"retention_policy":{"store_blobs":true,"storage_milestones_gb":[],)";
  EXPECT_EQ(
      msg((R"({"checkpoint_policy":)" + cp + rp + R"("purge_blobs_older_than_days":4294967295}})")
              .c_str()),
      "<accepted>");
  EXPECT_NE(
      msg((R"({"checkpoint_policy":)" + cp + rp + R"("always_keep_latest_versions":4294967296}})")
              .c_str())
          .find("invalid value: integer `4294967296`, expected u32"),
      std::string::npos);
}

// ---- registry and pointer file --------------------------------------------

class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart, and the test name does the
    // same for the tests within a run. Clearing the folder first removes anything left by an
    // earlier process that had the same id.
    dir_ = fs::temp_directory_path() /
           ("qc-records-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(StoreFiles, RegistryLoadSave) {
  const fs::path p = dir_ / "registry.json";
  // A missing file is not an error: it loads as an empty registry at version 0.1. Loading must not
  // create the file, which appears only with the first save.
  auto fresh = load_registry(p);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->schema_version, "0.1");
  EXPECT_TRUE(fresh->projects.empty());
  EXPECT_FALSE(fs::exists(p));

  ASSERT_TRUE(save_registry(p, *fresh).ok());
  EXPECT_EQ(*read_utf8_file(p), "{\n  \"schema_version\": \"0.1\",\n  \"projects\": []\n}");

  ASSERT_TRUE(
      write_store_file(p, R"({"schema_version":"9.9","projects":[["w","/a\\b",null,"t"],)"
                          R"({"work_id":"v","project_path":"/c","registered_at":"t","note":1}]})")
          .ok());
  // Both row forms load, and an unfamiliar schema version is kept as it is. Saving then writes the
  // rows as objects, adds the null title and drops the unknown note, so a load followed by a save
  // does not keep extra keys.
  auto reg = load_registry(p);
  ASSERT_TRUE(reg.ok()) << reg.error().message();
  EXPECT_EQ(reg->schema_version, "9.9");
  ASSERT_EQ(reg->projects.size(), 2u);
  EXPECT_EQ(reg->projects[0].project_path, "/a\\b");
  ASSERT_TRUE(save_registry(p, *reg).ok());
  auto again = read_utf8_file(p);
  EXPECT_EQ(again->find("note"), std::string::npos);
  EXPECT_NE(again->find("\"title\": null"), std::string::npos);

  // An empty file exists and so is not treated as missing. Taking it for a new registry would hide
  // that its content was lost.
  ASSERT_TRUE(write_store_file(p, "").ok());
  EXPECT_EQ(load_registry(p).error().message(),
            "failed to parse project registry at " + p.string() +
                ": EOF while parsing a value at line 1 column 0");
  ASSERT_TRUE(write_store_file(
                  p, R"({"schema_version":"0.1","projects":[{"work_id":"w","project_path":"p"}]})")
                  .ok());
  EXPECT_NE(load_registry(p).error().message().find("missing field `registered_at`"),
            std::string::npos);
  // In object form a row may leave out the title, but an array row has to hold its place with
  // null. Three values are therefore one short.
  ASSERT_TRUE(write_store_file(p, R"({"schema_version":"0.1","projects":[["w","p",null]]})").ok());
  EXPECT_NE(load_registry(p).error().message().find("struct RegistryEntry with 4 elements"),
            std::string::npos);

  // The text is checked for UTF-8 before it is parsed, so this is an I/O error with no line or
  // column, not a malformed registry.
  ASSERT_TRUE(write_store_file(p, "{\"schema_version\":\"\xff\"}").ok());
  EXPECT_EQ(load_registry(p).error().message(),
            "I/O error at " + p.string() + ": stream did not contain valid UTF-8");
}

// A folder path is any bytes, JSON text is UTF-8: a path that is not UTF-8
// keeps its readable text (for people and older readers) and its bytes in
// Base64 beside it, and reads back byte for byte. Rows of UTF-8 paths are
// written exactly as they always were.
TEST_F(StoreFiles, RegistryKeepsFolderPathsThatAreNotUtf8ByteForByte) {
  const fs::path p = dir_ / "registry.json";
  const std::string e9 = "/music/caf\xe9";
  const std::string fffd = "/music/caf\xef\xbf\xbd";  // U+FFFD itself, valid UTF-8
  Registry reg;
  // The first two rows show the same text, since the lone byte 0xe9 is replaced by U+FFFD. Only
  // the first one gets project_path_bytes, and that key is what tells the two folders apart on
  // reading. In the third row each of the two bad bytes gets its own U+FFFD. Its 11 bytes make 16
  // Base64 characters, one of them padding.
  reg.projects = {RegistryEntry{"w1", e9, std::string("Caf\xc3\xa9"), "t1"},
                  RegistryEntry{"w2", fffd, std::nullopt, "t2"},
                  RegistryEntry{"w3", "/music/\xff\xfe/x", std::nullopt, "t3"}};
  ASSERT_TRUE(save_registry(p, reg).ok());
  const std::string text = *read_utf8_file(p);
  EXPECT_EQ(
      text,
      "{\n  \"schema_version\": \"0.1\",\n  \"projects\": [\n"
      "    {\n      \"work_id\": \"w1\",\n      \"project_path\": \"/music/caf\xef\xbf\xbd\",\n"
      "      \"title\": \"Caf\xc3\xa9\",\n      \"registered_at\": \"t1\",\n"
      "      \"project_path_bytes\": \"L211c2ljL2NhZuk=\"\n    },\n"
      "    {\n      \"work_id\": \"w2\",\n      \"project_path\": \"/music/caf\xef\xbf\xbd\",\n"
      "      \"title\": null,\n      \"registered_at\": \"t2\"\n    },\n"
      "    {\n      \"work_id\": \"w3\",\n"
      "      \"project_path\": \"/music/\xef\xbf\xbd\xef\xbf\xbd/x\",\n"
      "      \"title\": null,\n      \"registered_at\": \"t3\",\n"
      "      \"project_path_bytes\": \"L211c2ljL//+L3g=\"\n    }\n  ]\n}");
  auto back = load_registry(p);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back.value(), reg);
  EXPECT_EQ(back->projects[0].project_path, e9);

  // The bytes win over the text, whichever comes first in the row.
  ASSERT_TRUE(write_store_file(p, R"({"schema_version":"0.1","projects":[)"
                                  R"({"project_path_bytes":"L211c2ljL2NhZuk=","work_id":"w",)"
                                  R"("project_path":"/elsewhere","registered_at":"t"}]})")
                  .ok());
  EXPECT_EQ(load_registry(p)->projects.at(0).project_path, e9);

  // Bytes that are not Base64 make the registry malformed, saying where and
  // why; a second bytes key is a duplicate like any other.
  const std::string row = R"({"schema_version":"0.1","projects":[{"work_id":"w",)"
                          R"("project_path":"/music/caf\ufffd","registered_at":"t",)";
  ASSERT_TRUE(write_store_file(p, row + R"("project_path_bytes":"L211c2ljL2NhZuk"}]})").ok());
  auto bad = load_registry(p);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), CoreError::Kind::MalformedRegistry);
  // Without its final = the Base64 has 15 characters and the padding is wrong. The value's closing
  // quote is at column 143, so column 144 is the brace that ends the row.
  EXPECT_EQ(bad.error().message(),
            "failed to parse project registry at " + p.string() +
                ": invalid Base64 in field `project_path_bytes`: Invalid padding at line 1 "
                "column 144");
  ASSERT_TRUE(write_store_file(p, row + R"("project_path_bytes":7}]})").ok());
  EXPECT_NE(load_registry(p).error().message().find("invalid type: integer `7`, expected a string"),
            std::string::npos);
  // The repeat alone is the fault here, as with any other key of the row.
  ASSERT_TRUE(
      write_store_file(p, row + R"("project_path_bytes":"","project_path_bytes":""}]})").ok());
  EXPECT_NE(load_registry(p).error().message().find("duplicate field `project_path_bytes`"),
            std::string::npos);

  // The array form is the four values as before.
  ASSERT_TRUE(
      write_store_file(p, R"({"schema_version":"0.1","projects":[["w","/a",null,"t"]]})").ok());
  EXPECT_EQ(load_registry(p)->projects.at(0).project_path, "/a");
  ASSERT_TRUE(write_store_file(p, R"({"schema_version":"0.1","projects":[["w","/a",null]]})").ok());
  EXPECT_NE(load_registry(p).error().message().find(
                "invalid length 3, expected struct RegistryEntry with 4 elements"),
            std::string::npos);
}

TEST_F(StoreFiles, RegistryThatCannotBeLookedAtIsAnError) {
  // A path through a regular file is "not a directory": missing. A folder
  // where the file should be can be looked at but not read: an I/O error.
  fs::create_directories(dir_ / "registry.json");
  // Were an unreadable registry taken for a missing one, the caller would get an empty list and
  // might save it over the real rows.
  auto r = load_registry(dir_ / "registry.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Io);
  ASSERT_TRUE(write_store_file(dir_ / "file", "x").ok());
  EXPECT_TRUE(load_registry(dir_ / "file" / "registry.json").ok());
}

TEST_F(StoreFiles, PointerFileIsByteExact) {
  const fs::path p = dir_ / ".kestrove";
  ASSERT_TRUE(write_pointer_file(p, "w-1").ok());
  const std::string text = *read_utf8_file(p);
  // The whole file is fixed, warning included, so rewording the warning means changing this text
  // too. The <work_id> inside the warning is literal and is not replaced by w-1. The dash is
  // written as raw UTF-8, not as an escape.
  EXPECT_EQ(
      text,
      "{\n  \"schema_version\": \"0.2\",\n  \"work_id\": \"w-1\",\n  \"warning\": \"This file "
      "links this folder to its signed kestrove checkpoint history, which is stored "
      "centrally at ~/.kestrove/projects/<work_id>/ rather than in this folder. Do NOT "
      "delete, rename, or edit it, and make sure it's included in any backup or sync of "
      "this folder \xE2\x80\x94 without it, Quillcast cannot find this project's history "
      "from here. Build an Evidence pack of the newest take from the session page anytime to "
      "create a portable, independently verifiable copy of the full history that does not "
      "depend on this file or your home directory.\"\n}");
  auto back = read_pointer_file(p);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->work_id, "w-1");

  ASSERT_TRUE(write_store_file(p, R"({"schema_version":"0.1","work_id":"w","warning":""})").ok());
  EXPECT_TRUE(read_pointer_file(p).ok());
  ASSERT_TRUE(write_store_file(p, "{\"schema_version\":\"0.1\",\n\"work_id\":\"w\"}").ok());
  EXPECT_EQ(read_pointer_file(p).error().display(),
            "pointer file " + p.string() +
                " is malformed (if it was hand-edited, that's likely why): missing field "
                "`warning` at line 2 column 14");
  // Unlike the registry, a missing pointer file is an error, because there is no default work id
  // to fall back on.
  EXPECT_EQ(read_pointer_file(dir_ / "none").error().display(),
            "failed to read pointer file " + (dir_ / "none").string() +
                ": No such file or directory (os error 2)");
}

// ---- key backup file -------------------------------------------------------

TEST(KeyBackupRecord, ReadsAndWrites) {
  // The members are filled by position, and most are strings, so swapping two of them in the
  // struct would still compile and put the values in the wrong fields.
  KeyBackupFile f{"kestrove-key-backup",
                  1,
                  "w",
                  "",
                  "c",
                  "Ana",
                  "PK",
                  "t1",
                  "t2",
                  KdfParams{"argon2id", "c2FsdA==", 19456, 2, 1},
                  "nonce",
                  "ct"};
  const std::string text = key_backup_file_text(f);
  // rfind with position 0 can only match at the very start, which makes this a check of the
  // prefix.
  EXPECT_EQ(text.rfind("{\n  \"format\": \"kestrove-key-backup\",\n  \"version\": 1,\n", 0), 0u);
  EXPECT_NE(text.find("  \"kdf\": {\n    \"algorithm\": \"argon2id\",\n"), std::string::npos);
  auto back = parse_key_backup_file(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, f);

  // Parses the good text afresh on each call, replaces one key and reads the result, so one case
  // cannot affect the next. The returned fault then belongs to that single change.
  auto with = [&](const std::string& key, const std::string& value) {
    JsonValue v = *parse_json_value(text);
    v.set(key, *parse_json_value(value));
    return fault(parse_key_backup_file(write_json(v, JsonWriter::Style::Compact)));
  };
  // Any u32 is accepted as the version; the parser does not decide which versions are supported,
  // so callers have to. A number written as 1.0 is refused even though its value is whole.
  EXPECT_EQ(with("version", "7"), "<accepted>");
  EXPECT_EQ(with("version", "-1"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(with("version", "1.0"), "invalid type: floating point `1.0`, expected u32");
  EXPECT_EQ(with("project_title", "null"), "invalid type: null, expected a string");
  EXPECT_EQ(
      with("kdf", R"({"algorithm":"argon2id","memory_kib":1,"iterations":1,"parallelism":1})"),
      "missing field `salt`");
  EXPECT_EQ(with("kdf", R"(["argon2id","s",1,1])"),
            "invalid length 4, expected struct KdfParams with 5 elements");
  JsonValue v = *parse_json_value(text);
  // Removes the key entirely, which setting it to null would not do: that would give a type fault
  // instead of a missing field.
  v.erase("ciphertext");
  EXPECT_EQ(fault(parse_key_backup_file(write_json(v, JsonWriter::Style::Pretty))),
            "missing field `ciphertext`");
}

}  // namespace
}  // namespace kestrove
