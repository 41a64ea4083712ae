/*
 * Tests the pack builder from the inside: folder names, the exported ledger text, what a finished
 * folder holds and how it is signed, and the builds that are refused. The fixture tests first add
 * takes to a scratch session and then build a pack for one of them through three layered helpers,
 * the outermost of which turns a failure into its message. Expectations about a finished folder
 * come from reading its files back and working the digest out again, not from what the builder
 * reports. A pack folder left behind, even by a failed build, blocks the next build of the same
 * date, so a test that builds again has to clear it first.
 */
#include "evidence/evidence_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "core/keys.h"
#include "core/sha256.h"
#include "core/time.h"
#include "core/utf8.h"
#include "evidence/certificate.h"
#include "evidence/pack_signature.h"
#include "evidence/pack_summary.h"
#include "session_fixture.h"

namespace kestrove {
namespace {

using testing::read_bytes;
using testing::ScratchDir;
using testing::SessionFixture;
using testing::write_bytes;
namespace fs = std::filesystem;

TEST(PackFolderName, SlugAndDate) {
  const struct {
    // A missing title and one that leaves no letter or digit, such as "!!!", both give the slug
    // "session". In the other rows a run of dropped characters becomes one hyphen and none stays
    // at either end: "--a---b--" gives "a-b".
    std::optional<std::string> title;
    // At most ten bytes of this reach the name, and separators, colons, dots and non-ASCII
    // characters in them become hyphens. From "20/5\03:14T16" the cut keeps "20/5\03:14", which is
    // written as "20-5-03-14", so a timestamp can't add a path component.
    const char* timestamp;
    const char* name;
  } cases[] = {
      {"My Song (Take 2)!", "2025-03-14T16:05:09.123+01:00", "my-song-take-2_2025-03-14_evidence"},
      {std::nullopt, "2025-03-14T16:05:09.123+01:00", "session_2025-03-14_evidence"},
      {"Café Über", "2025-03-14T16:05:09+01:00", "café-über_2025-03-14_evidence"},
      {"!!!", "2025-03-14T16:05:09+01:00", "session_2025-03-14_evidence"},
      {"", "2025-03-14T16:05:09+01:00", "session_2025-03-14_evidence"},
      {" \t ", "2025-03-14T16:05:09+01:00", "session_2025-03-14_evidence"},
      // Full lower-casing: a final capital sigma becomes ς, the others σ.
      {"ΟΔΟΣ ΣΟΦΙΑΣ", "2025-03-14", "οδος-σοφιας_2025-03-14_evidence"},
      {"STRASSE ẞ", "2025-03-14", "strasse-ß_2025-03-14_evidence"},
      // Letters and digits of every script stay; symbols and punctuation go.
      {"Track ٣ · ½ Ⅻ", "2025-03-14", "track-٣-½-ⅻ_2025-03-14_evidence"},
      {"東京 2025/夜", "2025-03-14", "東京-2025-夜_2025-03-14_evidence"},
      {"--a---b--", "2025-03-14", "a-b_2025-03-14_evidence"},
      {"../../etc", "2025-03-14", "etc_2025-03-14_evidence"},
      // The date part is always one plain component.
      {"x", "2025", "x_2025_evidence"},
      {"x", "20/5\\03:14T16", "x_20-5-03-14_evidence"},
      {"x", "..", "x_--_evidence"},
      // Cut back to a character boundary at or before the tenth byte.
      {"x", "2025-03-1\xC3\xA9", "x_2025-03-1_evidence"},
      {"x", "2025-é3-14T", "x_2025--3-1_evidence"},
  };
  // The cases share one test, so the title goes into the failure text to tell which row broke;
  // value_or covers the rows that have none.
  for (const auto& c : cases) {
    EXPECT_EQ(pack_folder_name(c.title, c.timestamp), c.name) << c.title.value_or("(none)");
  }
}

TEST(PackFolderName, ALongTitleIsCutToFitAFolderName) {
  // 100 CJK characters (300 bytes) and 300 ASCII letters: the slug is cut at
  // a character boundary so that the whole name fits in 255 bytes, and the
  // date part stays.
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "\u5c71";
  // With a ten-byte date the tail takes 1 + 10 + 9 = 20 bytes, which leaves 235 for the slug. The
  // CJK title keeps 78 characters (234 bytes, 254 in all) and the ASCII one 235 letters. With the
  // date "2025" the tail is 14 bytes and the slug can have 241. In the last row byte 235 is the
  // hyphen, so the slug has to shrink to the 234 letters before it.
  const struct {
    std::string title;
    std::string timestamp;
  } cases[] = {
      {cjk, "2025-03-14T16:05:09+01:00"},
      {std::string(300, 'a'), "2025-03-14T16:05:09+01:00"},
      {std::string(300, 'a'), "2025"},
      {std::string(234, 'a') + "-" + cjk, "2025-03-14"},
  };
  for (const auto& c : cases) {
    const std::string name = pack_folder_name(c.title, c.timestamp);
    EXPECT_LE(name.size(), 255u) << name;
    // The lower bound catches a cut that is too generous. Stepping back to a character boundary
    // costs at most two bytes here and dropping a hyphen one, so 250 leaves some room.
    EXPECT_GE(name.size(), 250u) << name;  // cut no more than it must
    // substr copes with a timestamp shorter than ten bytes: "2025" gives the tail
    // "_2025_evidence".
    const std::string tail = "_" + c.timestamp.substr(0, 10) + "_evidence";
    EXPECT_TRUE(name.ends_with(tail)) << name;
    const std::string slug = name.substr(0, name.size() - tail.size());
    // The shortened slug has to be a prefix of the full one, so the cut may only remove bytes from
    // the end and not change those it keeps.
    EXPECT_TRUE(session_slug(c.title).starts_with(slug)) << name;
    EXPECT_FALSE(slug.ends_with("-")) << name;
    EXPECT_TRUE(is_valid_utf8(name)) << name;
  }
  // A short title is not touched.
  EXPECT_EQ(pack_folder_name(std::string(200, 'b'), "2025-03-14"),
            std::string(200, 'b') + "_2025-03-14_evidence");
}

// Pins the exact bytes of the export: key order, two-space indent, an empty array on one line, no
// line feed at the end, and absent values written as null rather than left out. The short
// placeholder values show that the writer doesn't validate hashes, keys or times.
TEST(ExportBundle, PrettyTextWithNestedRecords) {
  ExportBundle b;
  b.exported_at = "2025-03-15T10:00:00+01:00";
  b.manifest.schema_version = "0.2";
  b.manifest.work_id = "w";
  b.manifest.title = "T";
  b.manifest.created_at = "c";
  b.manifest.contributors.push_back({"c1", "Maya", "pk", "k", std::nullopt, std::nullopt});
  b.manifest.current_head_hash = "h2";
  b.manifest.current_sequence = 2;
  // Fields not set here come out with their defaults: causal_position 0, event_type
  // "manual_checkpoint", no parents, and null for the notes, the trusted time, the key rotation
  // and the identity recovery. Changing a default in LedgerEntry therefore changes the expected
  // text below.
  LedgerEntry e;
  e.entry_id = "e1";
  e.contributor_id = "c1";
  e.timestamp_local = "t";
  e.daw_context = DawContext{std::nullopt, "linux"};
  ContentReference ref;
  ref.ref_id = "r";
  ref.content_type = ContentType::DawSession;
  ref.sha256_hash = "s";
  ref.byte_size = 7;
  ref.storage = {"blob_store", "a.rpp", false};
  e.content_refs.push_back(ref);
  e.entry_hash = "h1";
  e.signature = "sig";
  b.entries.push_back(e);
  EXPECT_EQ(export_bundle_text(b), R"({
  "schema_version": "0.2",
  "exported_at": "2025-03-15T10:00:00+01:00",
  "manifest": {
    "schema_version": "0.2",
    "work_id": "w",
    "title": "T",
    "created_at": "c",
    "contributors": [
      {
        "contributor_id": "c1",
        "display_name": "Maya",
        "public_key": "pk",
        "key_created_at": "k",
        "device_label": null,
        "key_backed_up_at": null
      }
    ],
    "current_head_hash": "h2",
    "current_sequence": 2
  },
  "entries": [
    {
      "entry_id": "e1",
      "contributor_id": "c1",
      "causal_position": 0,
      "parent_entry_hashes": [],
      "timestamp_local": "t",
      "timestamp_trusted": null,
      "event_type": "manual_checkpoint",
      "daw_context": {
        "daw_name": null,
        "os": "linux"
      },
      "content_refs": [
        {
          "ref_id": "r",
          "content_type": "daw_session",
          "sha256_hash": "s",
          "perceptual_fingerprint": null,
          "byte_size": 7,
          "storage": {
            "location": "blob_store",
            "local_path": "a.rpp",
            "encrypted": false
          }
        }
      ],
      "notes": null,
      "entry_hash": "h1",
      "signature": "sig",
      "key_rotation": null,
      "identity_recovery": null
    }
  ]
})");
}

// Lists one level only, so a subfolder would show up as a single name. Comparing the whole set
// also catches files that should not be there. The iterator throws when the folder doesn't exist.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The digest a checker recomputes from the folder: every file but
// signature.json, sorted by name bytes, "name\nsha256\n" each.
std::string recomputed_digest(const fs::path& pack) {
  std::vector<std::string> names;
  for (const auto& name : names_in(pack)) {
    // The signature file holds the digest, so it can't be part of what the digest covers.
    if (name != "signature.json") names.push_back(name);
  }
  // std::string compares char values as unsigned bytes, which puts non-ASCII names after ASCII
  // ones and "First.rpp" before "certificate.pdf". The set is already in this order; the sort
  // spells out the rule the digest depends on.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n" + sha256_hex(read_bytes(pack / name)) + "\n";
  return sha256_hex(text);
}

// Holds one session with a single contributor and no takes; each test adds the takes it needs.
// Nothing here creates the output folder, so its absence after a refused build shows that the
// build stopped before touching the disk there.
class BuildEvidencePackTest : public ::testing::Test {
 protected:
  void SetUp() override { maya_ = s_.add_contributor("Maya Lindqvist"); }

  // Gives the untouched result, for tests that expect files to be left out. The contributor id and
  // the key come from the same index, so the signer matches the manifest.
  Result<BuiltEvidencePack, ContextError> build_pack(const std::string& checkpoint, bool project,
                                                     bool audio, bool verify) {
    return build_evidence_pack(s_.state, SessionFixture::contributor_id(maya_), s_.key(maya_),
                               {checkpoint, project, audio, verify}, out_);
  }
  // The pack folder of a build that left nothing out.
  Result<fs::path, ContextError> build(const std::string& checkpoint, bool project, bool audio,
                                       bool verify) {
    auto r = build_pack(checkpoint, project, audio, verify);
    if (!r.ok()) return fail(std::move(r).error());
    // This is a non-fatal check: a build that left something out marks the test as failed but
    // still returns its folder, so the caller's own checks run too.
    EXPECT_EQ(r->left_out, std::vector<std::string>{});
    return r->folder;
  }

  // A build that succeeds by mistake fails here and returns an empty string, so the caller's
  // comparison with the expected message fails as well. verify.txt is always asked for.
  std::string build_error(const std::string& checkpoint, bool project = true, bool audio = true) {
    auto r = build(checkpoint, project, audio, true);
    EXPECT_FALSE(r.ok());
    return r.ok() ? "" : r.error().display();
  }

  // Takes are numbered from 0 in the order they were added; at() throws when a test names a take
  // it hasn't added.
  const std::string& id(size_t i) const { return s_.state.ledger.entries.at(i).entry_id; }

  // Must stay the first member: the session and the output path are initialised from it in
  // declaration order, and it is destroyed after them.
  ScratchDir dir_;
  SessionFixture s_{dir_.path()};
  fs::path out_ = dir_ / "Desktop" / "packs";
  size_t maya_ = 0;
};

TEST_F(BuildEvidencePackTest, WritesEveryFileAndSignsTheList) {
  s_.add_entry(maya_);
  const auto rpp = s_.store_object(ContentType::DawSession, "Night Drive.rpp", "<REAPER_PROJECT>");
  const auto wav = s_.store_object(ContentType::AudioBounce, "bounces/Night Drive.wav", "RIFF");
  // The audio file goes first on purpose. copies.json lists the project file first, so its
  // content_ref values of 1 and 0 can only be right if they are positions in the take and not a
  // running count.
  s_.add_entry(maya_, {wav, rpp});
  s_.add_entry(maya_);  // newer than the checkpoint

  auto r = build(id(1), true, true, true);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const fs::path pack = *r;
  EXPECT_EQ(pack, out_ / "night-drive_2025-03-14_evidence");
  EXPECT_EQ(names_in(pack), (std::set<std::string>{"Night Drive.rpp", "Night Drive.wav",
                                                   "copies.json", "ledger.json", "certificate.pdf",
                                                   "verify.txt", "signature.json"}));
  EXPECT_EQ(read_bytes(pack / "Night Drive.rpp"), "<REAPER_PROJECT>");
  EXPECT_EQ(read_bytes(pack / "Night Drive.wav"), "RIFF");
  // copies.json: each copy with the position of the file it copies in the
  // take's content_refs (the audio file is listed first there).
  EXPECT_EQ(read_bytes(pack / "copies.json"),
            "{\n"
            "  \"copies\": [\n"
            "    {\n"
            "      \"file\": \"Night Drive.rpp\",\n"
            "      \"content_ref\": 1\n"
            "    },\n"
            "    {\n"
            "      \"file\": \"Night Drive.wav\",\n"
            "      \"content_ref\": 0\n"
            "    }\n"
            "  ]\n"
            "}");

  // ledger.json: the manifest as loaded and the entries up to the take.
  const std::string ledger = read_bytes(pack / "ledger.json");
  auto bundle = parse_json_value(ledger);
  ASSERT_TRUE(bundle.ok());
  // Writing the parsed value back must give the same bytes, which shows that the file is in the
  // writer's own pretty form.
  EXPECT_EQ(write_json(*bundle, JsonWriter::Style::Pretty), ledger);
  EXPECT_EQ(bundle->find("schema_version")->as_string(), "0.2");
  EXPECT_TRUE(parse_rfc3339(bundle->find("exported_at")->as_string()));
  auto manifest =
      parse_work_manifest(write_json(*bundle->find("manifest"), JsonWriter::Style::Compact));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(*manifest, s_.state.manifest);
  // The manifest is exported whole, not wound back to the checkpoint: it still counts 3 entries
  // while the pack holds the 2 up to the chosen take.
  EXPECT_EQ(manifest->current_sequence, 3u);
  const auto& entries = bundle->find("entries")->as_array();
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < entries.size(); ++i) {
    auto e = deserialize_ledger_entry(write_json(entries[i], JsonWriter::Style::Compact));
    // Each entry goes back through the real parser and is compared field by field with the one in
    // memory, so an export that dropped or altered a signed field would show here.
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(*e, s_.state.ledger.entries[i]);
  }

  auto summary = build_pack_summary(s_.state, id(1));
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(read_bytes(pack / "verify.txt"),
            compose_verify_txt(s_.state, *summary, SessionFixture::contributor_id(maya_)));

  // signature.json: the digest of the folder's files, signed as text.
  auto sig = parse_json_value(read_bytes(pack / "signature.json"));
  ASSERT_TRUE(sig.ok());
  const std::string digest = sig->find("digest")->as_string();
  // The digest is worked out from the folder as it now stands, so a file written or changed after
  // signing, or one missing from the signed list, makes the two differ.
  EXPECT_EQ(digest, recomputed_digest(pack));
  EXPECT_EQ(sig->find("signed_by_contributor_id")->as_string(), SessionFixture::contributor_id(0));
  auto key = parse_verifying_key(s_.state.manifest.contributors[0].public_key);
  ASSERT_TRUE(key.ok());
  auto raw = base64_decode(sig->find("signature")->as_string());
  ASSERT_TRUE(raw.ok());
  // This has to stop the test: the fixed-size span below needs 64 bytes behind its pointer, and a
  // shorter signature would be read past its end.
  ASSERT_EQ(raw->size(), 64u);
  const std::span<const std::uint8_t, 64> signature(raw->data(), 64);
  EXPECT_TRUE(key->verify(digest, signature));
  // What is signed is the 64 hex characters of the digest as text. The 32 raw bytes of that text's
  // own SHA-256 stand in for another message and must not verify.
  const Sha256Digest digest_bytes = sha256(digest);  // any other message fails
  EXPECT_FALSE(key->verify(std::string_view(reinterpret_cast<const char*>(digest_bytes.data()), 32),
                           signature));
}

TEST_F(BuildEvidencePackTest, SmallestPackListsCertificateThenLedger) {
  s_.state.manifest.title.reset();
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "a.rpp", "x")});
  s_.add_entry(maya_);
  // With every switch off there is no copy, hence no copies.json and no verify.txt, and three
  // files remain.
  auto r = build(id(0), false, false, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->filename(), "session_2025-03-14_evidence");
  EXPECT_EQ(names_in(*r),
            (std::set<std::string>{"ledger.json", "certificate.pdf", "signature.json"}));
  // The list is spelled out by hand instead of using the helper, so the order and the line format
  // are checked independently of it.
  const std::string list = "certificate.pdf\n" + sha256_hex(read_bytes(*r / "certificate.pdf")) +
                           "\nledger.json\n" + sha256_hex(read_bytes(*r / "ledger.json")) + "\n";
  EXPECT_NE(read_bytes(*r / "signature.json").find(sha256_hex(list)), std::string::npos);
  // The first entry as checkpoint: exactly one exported entry.
  auto bundle = parse_json_value(read_bytes(*r / "ledger.json"));
  ASSERT_TRUE(bundle.ok());
  EXPECT_EQ(bundle->find("entries")->as_array().size(), 1u);
}

TEST_F(BuildEvidencePackTest, CopiesTheFirstFileOfEachChosenTypeOnly) {
  const auto first = s_.store_object(ContentType::DawSession, "First.rpp", "1");
  const auto second = s_.store_object(ContentType::DawSession, "Second.rpp", "2");
  const auto midi = s_.store_object(ContentType::Midi, "Notes.mid", "3");
  s_.add_entry(maya_, {first, second, midi});
  // No audio in the take: asked for, it is simply not there.
  auto r = build(id(0), true, true, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(names_in(*r), (std::set<std::string>{"First.rpp", "copies.json", "ledger.json",
                                                 "certificate.pdf", "signature.json"}));
  EXPECT_EQ(pack_copies_text({{"First.rpp", 0}}), read_bytes(*r / "copies.json"));
  EXPECT_EQ(recomputed_digest(*r),
            parse_json_value(read_bytes(*r / "signature.json"))->find("digest")->as_string());
}

// A saved copy changed in the store after its take was signed (here with
// its size kept) is not what was signed: it is left out of the pack, which
// then checks out as built.
TEST_F(BuildEvidencePackTest, ACopyDamagedInTheStoreIsLeftOut) {
  const auto rpp = s_.store_object(ContentType::DawSession, "Song.rpp", "as signed");
  const auto wav = s_.store_object(ContentType::AudioBounce, "Song.wav", "RIFF as signed");
  s_.add_entry(maya_, {rpp, wav});
  // Objects are stored under their SHA-256, so this overwrites the project file in place. Both
  // texts are 9 bytes long, so a size comparison would not notice; only hashing the content does.
  write_bytes(s_.state.paths.objects_dir / rpp.sha256_hash, "as signeD");
  auto r = build_pack(id(0), true, true, true);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->left_out,
            std::vector<std::string>{"Song.rpp was left out: its saved copy no longer matches the "
                                     "fingerprint its take signed"});
  const fs::path pack = r->folder;
  EXPECT_EQ(names_in(pack),
            (std::set<std::string>{"Song.wav", "copies.json", "ledger.json", "certificate.pdf",
                                   "verify.txt", "signature.json"}));
  // The remaining copy keeps its position 1 in the take although it is now the only one listed;
  // renumbering it to 0 would point a checker at the project file's fingerprint.
  EXPECT_EQ(pack_copies_text({{"Song.wav", 1}}), read_bytes(pack / "copies.json"));
  EXPECT_EQ(recomputed_digest(pack),
            parse_json_value(read_bytes(pack / "signature.json"))->find("digest")->as_string());
  EXPECT_EQ(read_bytes(pack / "Song.wav"), "RIFF as signed");
  // The certificate says the copy is not in the pack.
  auto summary = build_pack_summary(s_.state, id(0));
  ASSERT_TRUE(summary.ok());
  // The summary is built without knowing the pack's outcome, so the test switches the project copy
  // off by hand. The byte comparison below also relies on rendering the same summary twice giving
  // the same PDF.
  summary->project_file->copy_available = false;
  auto certificate = render_certificate_pdf(*summary);
  ASSERT_TRUE(certificate.ok());
  EXPECT_EQ(read_bytes(pack / "certificate.pdf"), *certificate);
}

// The pack is signed only with the key its manifest lists for the signer;
// any other key would make a pack that fails its own check.
TEST_F(BuildEvidencePackTest, AKeyThatIsNotTheSignersListedKeyBuildsNothing) {
  const size_t ola = s_.add_contributor("Ola");
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "Song.rpp", "x")});
  const std::string maya_id = SessionFixture::contributor_id(maya_);
  // Ola's key is a working key of a listed contributor, just not the one listed for Maya, so the
  // refusal has to come from comparing public keys and not from a malformed or unknown key.
  auto r = build_evidence_pack(s_.state, maya_id, s_.key(ola), {id(0), true, true, true}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "the signing key in the keyring for contributor " + maya_id +
                " is not the public key this session lists for it, so the pack's own signature "
                "would not verify; no pack was built");
  EXPECT_FALSE(fs::exists(out_));

  const std::string stranger = "c0000000-0000-4000-8000-999999999999";
  // Here the key is Maya's own and only the id is unknown, which separates this refusal from the
  // one above.
  r = build_evidence_pack(s_.state, stranger, s_.key(maya_), {id(0), true, true, true}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "contributor " + stranger +
                                     " is not listed in this session's manifest, so the pack's "
                                     "own signature could not be checked; no pack was built");
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(BuildEvidencePackTest, AnExistingPackPathIsRefusedAndNothingIsCreated) {
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "Song.rpp", "x")});
  const fs::path pack = out_ / "night-drive_2025-03-14_evidence";
  const std::string message = pack.string() +
                              " already exists. Remove or rename it, or build the pack again once "
                              "it's out of the way.";
  fs::create_directories(out_);
  const auto make_folder = [&] { fs::create_directory(pack); };
  const auto make_file = [&] { write_bytes(pack, "not a folder"); };
  // fs::exists follows links and would call this path free, so the build has to look at the link
  // itself to refuse it.
  const auto make_dangling_link = [&] { fs::create_symlink(dir_ / "nowhere", pack); };
  for (const auto& make : {std::function<void()>(make_folder), std::function<void()>(make_file),
                           std::function<void()>(make_dangling_link)}) {
    make();
    EXPECT_EQ(build_error(id(0)), message);
    // The name set is unchanged after the refusal, so no temporary or second folder was left
    // beside the path.
    EXPECT_EQ(names_in(out_), std::set<std::string>{pack.filename().string()});
    // symlink_status doesn't follow links, so the emptiness check runs only for the real folder
    // and not for the file or the link.
    if (fs::is_directory(fs::symlink_status(pack))) {
      EXPECT_TRUE(fs::is_empty(pack));
    }
    // Removes the link and not its target, and needs the folder to be empty, which the check above
    // has shown. It also frees the path for the next round and for the build after the loop.
    fs::remove(pack);
  }

  // A second build of a take of the same date meets the first pack.
  s_.add_entry(maya_);
  ASSERT_TRUE(build(id(0), true, false, false).ok());
  const std::set<std::string> first_pack = names_in(pack);
  EXPECT_EQ(build_error(id(1)), message);
  EXPECT_EQ(names_in(pack), first_pack);
}

TEST_F(BuildEvidencePackTest, RefusalsBeforeTheFolderIsCreated) {
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "exports/ledger.json", "{}")});
  // Both separators count: "a/Take" and "b\Take" end in the same last part, so both copies would
  // be written to the one file "Take".
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "a/Take", "1"),
                       s_.store_object(ContentType::AudioBounce, "b\\Take", "2")});
  // A name a desktop uses for its own files: a pack's check leaves it out.
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "usb/._Song.rpp", "3")});
  s_.add_entry(maya_, {s_.store_object(ContentType::AudioBounce, "exports/copies.json", "[]")});
  EXPECT_EQ(build_error("no-such-take"), "checkpoint not found in this project's history");
  EXPECT_EQ(build_error(id(2)),
            "._Song.rpp can't be copied into the pack: desktops add and remove files of that name "
            "by themselves, so a pack's check leaves them out");
  EXPECT_EQ(build_error(id(0)),
            "ledger.json can't be copied into the pack: the pack writes a file of that name "
            "itself");
  EXPECT_EQ(build_error(id(1)),
            "Take can't be copied into the pack: the project file and the audio file have the same "
            "name");
  // The name is reserved like the pack's other file names. Take 3 has no project file, so this
  // also shows that the audio file is checked on its own.
  EXPECT_EQ(build_error(id(3)),
            "copies.json can't be copied into the pack: the pack writes a file of that name "
            "itself");
  // Checked once after all five refusals: any one of them creating the folder first would fail
  // here.
  EXPECT_FALSE(fs::exists(out_));
  // Without the copy, the same take builds.
  EXPECT_TRUE(build(id(0), false, true, true).ok());
}

TEST_F(BuildEvidencePackTest, MissingSavedCopyLeavesWhatWasWritten) {
  const auto rpp = s_.store_object(ContentType::DawSession, "Song.rpp", "project");
  // A reference with a well-formed fingerprint that was never stored. A missing copy makes the
  // build fail, whereas a damaged one is only left out.
  const auto wav =
      SessionFixture::reference(ContentType::AudioBounce, "Song.wav", std::string(64, 'e'), 9);
  s_.add_entry(maya_, {rpp, wav});
  EXPECT_EQ(build_error(id(0)),
            "Song.wav was chosen for inclusion, but its saved copy is no longer available");
  // The project file is copied before the audio file is looked up, and a failed build doesn't
  // clean up, so the folder stays with that one file and no signature.
  EXPECT_EQ(names_in(out_ / "night-drive_2025-03-14_evidence"), std::set<std::string>{"Song.rpp"});
}

TEST_F(BuildEvidencePackTest, LedgerTextNeverReachesOutsideThePackOrTheStore) {
  // A fingerprint that walks out of the object store counts as no saved copy.
  write_bytes(s_.state.paths.store_dir / "manifest.json", "secret-ish");
  // The recorded size of 10 matches the text written above, so the size gives no reason to reject
  // it; the fingerprint itself has to be refused as a file name.
  s_.add_entry(maya_, {SessionFixture::reference(ContentType::DawSession, "Song.rpp",
                                                 "../manifest.json", 10)});
  EXPECT_EQ(build_error(id(0)),
            "Song.rpp was chosen for inclusion, but its saved copy is no longer available");
  // The failed build may have left its pack folder, and the next build would then stop at "already
  // exists" instead of reaching the case meant here.
  fs::remove_all(out_);

  // A recorded path without a final name is never joined to the pack folder.
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "takes/..", "x")});
  const std::string error = build_error(id(1));
  // The path has no usable last part, so the name in the message is empty and two spaces meet.
  // Only the start is compared, since the rest is the system's own error text.
  EXPECT_EQ(error.rfind("failed to copy  into the pack: ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_empty(out_ / "night-drive_2025-03-14_evidence"));
}

TEST_F(BuildEvidencePackTest, ASessionWithAVeryLongNameStillGetsItsPack) {
  std::string title;
  // 90 characters of 3 bytes each are more than the 255 bytes a file name may have on common file
  // systems. Cut to 78 characters, the name comes to 234 + 20 = 254 bytes.
  for (int i = 0; i < 90; ++i) title += "\u591c";  // 270 bytes
  s_.state.manifest.title = title;
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "Song.rpp", "x")});
  auto r = build(id(0), true, true, true);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_LE(r->filename().string().size(), 255u);
  EXPECT_TRUE(fs::exists(*r / "signature.json"));
}

TEST_F(BuildEvidencePackTest, ATakeWithABrokenChainIsPackedAllTheSame) {
  s_.add_entry(maya_);
  s_.add_entry(maya_, {s_.store_object(ContentType::DawSession, "Song.rpp", "x")});
  // Changed after the entry was hashed and signed, so its content no longer matches its hash. The
  // pack reports this through the chain status and is still built and signed.
  s_.state.ledger.entries[0].notes = "rewritten";
  auto r = build(id(1), true, true, true);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(fs::exists(*r / "signature.json"));
  EXPECT_EQ(build_pack_summary(s_.state, id(1))->chain_status, "issue found — see Check history");
}

}  // namespace
}  // namespace kestrove

namespace kestrove {
namespace {

// A file below the pack folder is listed by its relative path with forward slashes, so the list
// doesn't depend on where the pack lies; one outside keeps its full path. Entries stay in the
// order they were recorded.
TEST(RecordPackFile, ListsThePathBelowThePackFolder) {
  ScratchDir dir;
  const fs::path pack = dir / "pack";
  fs::create_directories(pack / "sub");
  write_bytes(pack / "sub" / "a.txt", "abc");
  write_bytes(dir / "outside.txt", "xyz");
  PackFileList files;
  ASSERT_TRUE(record_pack_file(pack, pack / "sub" / "a.txt", files).ok());
  ASSERT_TRUE(record_pack_file(pack, dir / "outside.txt", files).ok());
  EXPECT_EQ(files, (PackFileList{{"sub/a.txt", sha256_hex("abc")},
                                 {(dir / "outside.txt").string(), sha256_hex("xyz")}}));
  // A file that can't be read back gives an error with the system's reason and adds nothing, so
  // the list still has its 2 entries and no name without a digest.
  auto missing = record_pack_file(pack, pack / "gone.txt", files);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "failed to read back " + (pack / "gone.txt").string() +
                                           ": No such file or directory (os error 2)");
  EXPECT_EQ(files.size(), 2u);
}

}  // namespace
}  // namespace kestrove
