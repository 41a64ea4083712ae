/*
 * Pins down the two texts that go with an evidence pack's signature: a small JSON record and a
 * plain-English guide to checking the pack. Each composer gets hand-made values, and the string it
 * returns is compared with expected text. The guide takes its title and work id from the project
 * state, and the take's time and signer from the summary. The pack's own signer comes as a
 * separate id, which is looked up among the manifest's contributors when it differs from the
 * take's signer.
 */
#include "evidence/pack_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestrove {
namespace {

// The whole string is compared, so the key order, the two-space indent and the missing newline
// after the closing brace are all fixed. Changing one fails here even if the result is equivalent
// JSON.
TEST(ComposeSignatureJson, ExactBytes) {
  const PackSignature sig{
      "3f0a1c9e5b7d2f4a6c8e0b1d3f5a7c9e1b3d5f7a9c0e2b4d6f8a0c2e4b6d8f0a",
      "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEg==",
      "c0000000-0000-4000-8000-000000000000"};
  EXPECT_EQ(compose_signature_json(sig),
            "{\n"
            "  \"digest\": \"3f0a1c9e5b7d2f4a6c8e0b1d3f5a7c9e1b3d5f7a9c0e2b4d6f8a0c2e4b6d8f0a\",\n"
            "  \"signature\": "
            "\"q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83"
            "vEg==\",\n"
            "  \"signed_by_contributor_id\": \"c0000000-0000-4000-8000-000000000000\"\n"
            "}");
}

TEST(ComposeSignatureJson, EscapesWhatJsonRequires) {
  const PackSignature sig{"a\"b", "c\\d", "e\nf\x01g—h"};
  EXPECT_EQ(compose_signature_json(sig),
            "{\n  \"digest\": \"a\\\"b\",\n  \"signature\": \"c\\\\d\",\n"
            "  \"signed_by_contributor_id\": \"e\\nf\\u0001g—h\"\n}");
}

// Sets only the work id and title, so a test that needs a listed contributor must add one. The
// title is optional because a missing one and an empty one read differently in the guide.
ProjectState state_with_title(std::optional<std::string> title) {
  ProjectState state;
  state.manifest.work_id = "b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73";
  state.manifest.title = std::move(title);
  return state;
}

constexpr const char* kSignerId = "c0000000-0000-4000-8000-000000000000";

// The fingerprint is set by hand, not computed from a key. ExactBytes lists no contributor and
// still expects it in the guide, so the take's fingerprint is read from the summary, not from the
// manifest.
PackSummary summary_at(std::string timestamp) {
  PackSummary s;
  s.entry_id = "6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42";
  s.timestamp_local = std::move(timestamp);
  s.signer_name = "Maya Lindqvist";
  s.signer_id = kSignerId;
  s.signer_key_fingerprint = "5b0e9a3fd11c4a77e2c86f0b9d13a4c2e7f18a6b3c9d0e2f41a5b6c7d8e9f012";
  return s;
}

TEST(ComposeVerifyTxt, ExactBytes) {
  // The 64 hex digits of the fingerprint are expected as two lines of four groups of eight, so
  // 5b0e9a3fd11c4a77 at its start becomes 5b0e9a3f and d11c4a77.
  const std::string expected =
      "HOW TO CHECK THIS EVIDENCE PACK\n"
      "================================\n"
      "\n"
      "This folder proves what Demo looked like on 2025-03-14T16:05:09+01:00, without needing "
      "any special software — just a way to compute a SHA-256 hash and check an Ed25519 "
      "signature (any general-purpose scripting language or command-line tool can do both).\n"
      "\n"
      "1. Check the file fingerprints.\n"
      "The most recent entry in ledger.json (the last one under \"entries\") lists this take's "
      "project and audio files, each with its SHA-256 hash; copies.json says which of them each "
      "copy in this folder is. Compute the SHA-256 of each copy here and confirm it matches. This "
      "proves the files haven't been altered since this pack was assembled. The folder's other "
      "files are covered by step 3.\n"
      "\n"
      "2. Check the signature chain.\n"
      "ledger.json contains every signed entry in this project's history up to and including "
      "this checkpoint. Each entry carries an Ed25519 signature made with the contributor's "
      "public key (also in ledger.json, under \"contributors\"). Recompute each entry's hash from "
      "its own fields and verify the signature against the matching public key — a valid chain "
      "means every earlier entry was signed with those keys, in order, with no gaps.\n"
      "\n"
      "3. Check the pack's own signature.\n"
      "signature.json contains a single Ed25519 signature over every file in this folder (by "
      "relative path and SHA-256 hash, sorted and hashed together into \"digest\"). This proves "
      "the whole folder — not just the individual files — was assembled and signed as one unit, "
      "with the key ledger.json lists for the contributor named in signature.json. Files a "
      "desktop adds to a folder it shows (.DS_Store, Thumbs.db, desktop.ini, names starting with "
      "\"._\") are not part of the pack.\n"
      "\n"
      "4. Check whose key it is.\n"
      "The steps above show which keys listed in ledger.json signed; nothing in this folder can "
      "show whose keys they are. This take was signed by Maya Lindqvist (contributor "
      "c0000000-0000-4000-8000-000000000000) with the key whose fingerprint, the SHA-256 of its "
      "32-byte Ed25519 public key, is:\n"
      "    5b0e9a3f  d11c4a77  e2c86f0b  9d13a4c2\n"
      "    e7f18a6b  3c9d0e2f  41a5b6c7  d8e9f012\n"
      "Compare each fingerprint, character for character, with one its holder gave you by other "
      "means (in person, on paper, or over a channel you already trust). The commands of Step 4 "
      "in the technical details below compute them from ledger.json.\n"
      "\n"
      "What these checks cannot show: the times in ledger.json are what the signer's computer "
      "clock said, and nothing here confirms them. A key listed in ledger.json is taken at its "
      "word: anyone can make a pack that lists a key of their own under any name, which only "
      "the fingerprint comparison above uncovers. An identity recovery in the history (an entry "
      "whose \"event_type\" is \"identity_recovery\") starts a new key that the old key did not "
      "vouch for: only the new key's holder stands behind the entries signed with it.\n"
      "\n"
      "What this proves: whoever held the key above signed these specific files, and the "
      "history before them, in this order. What this does not prove: who holds that key (that "
      "is the fingerprint comparison), when the files were signed, authorship, originality, or "
      "that no copyrighted or AI-generated material was used — this is a process record, not "
      "legal proof.\n"
      "\n"
      "work_id: b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73\n"
      "checkpoint: 6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42\n";
  const std::string text = compose_verify_txt(state_with_title("Demo"),
                                              summary_at("2025-03-14T16:05:09+01:00"), kSignerId);
  // The guide, then its technical section (whose commands the pack tests run
  // as written, each step in a shell of its own).
  ASSERT_GT(text.size(), expected.size());
  // The size check above has to stop the test first: substr throws std::out_of_range when its
  // start lies past the end, as it would below with a text shorter than the guide.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_TRUE(
      text.substr(expected.size()).starts_with("\nTECHNICAL DETAILS\n=================\n\n"))
      << text.substr(expected.size());
  EXPECT_TRUE(text.ends_with("The take is the last entry under \"entries\".\n"));
}

// A pack signed with another contributor's key than the take's (after a move
// to a new machine, the new key signs packs of older takes) names both keys.
TEST(ComposeVerifyTxt, APackSignedByAnotherKeyNamesItToo) {
  ProjectState state = state_with_title("Demo");
  // With the = added below, this has the Base64 length of a 32-byte Ed25519 public key: 256 bits
  // need 43 characters of six bits, and one = pads the last group of four.
  const std::string new_key(43, 'A');
  // Listing the new contributor supplies both the name and the key for the second signer's
  // paragraph. The take's signer stays unlisted, since its details come from the summary.
  state.manifest.contributors.push_back({"c0000000-0000-4000-8000-000000000001",
                                         "Maya (new laptop)", new_key + "=", "k", std::nullopt,
                                         std::nullopt});
  PackSummary summary = summary_at("2025-03-14T16:05:09+01:00");
  const std::string text =
      compose_verify_txt(state, summary, "c0000000-0000-4000-8000-000000000001");
  // The SHA-256 of 32 zero bytes.
  EXPECT_NE(text.find("This pack's own signature (step 3) was made with the key of Maya (new "
                      "laptop) (contributor c0000000-0000-4000-8000-000000000001), whose "
                      "fingerprint is:\n"
                      "    66687aad  f862bd77  6c8fc18b  8e9f8e20\n"
                      "    08971485  6ee233b3  902a591d  0d5f2925\n"
                      "Compare each fingerprint"),
            std::string::npos)
      << text;

  // Keys that can't be fingerprinted say so.
  summary.signer_key_fingerprint.reset();
  // Two different causes give the same placeholder line. The take's fingerprint was just cleared
  // in the summary, and the pack signer's id matches no contributor, so there is neither a name to
  // show nor a key to hash.
  const std::string unknown = compose_verify_txt(state, summary, "not-listed");
  EXPECT_NE(unknown.find("public key, is:\n"
                         "    (ledger.json lists no valid public key for this contributor)\n"
                         "This pack's own signature (step 3) was made with the key of an unlisted "
                         "contributor (contributor not-listed), whose fingerprint is:\n"
                         "    (ledger.json lists no valid public key for this contributor)\n"),
            std::string::npos)
      << unknown;
}

// Only a missing title is replaced, by "this session". An empty one counts as present and leaves
// two spaces in a row, and a newline inside a title breaks the sentence over two lines.
TEST(ComposeVerifyTxt, TitleLine) {
  const struct {
    std::optional<std::string> title;
    const char* line4_start;
  } cases[] = {
      {"Demo", "This folder proves what Demo looked like on 2025-03-14T16:05:09+01:00, without"},
      {std::nullopt,
       "This folder proves what this session looked like on 2025-03-14T16:05:09+01:00, without"},
      {"", "This folder proves what  looked like on 2025-03-14T16:05:09+01:00, without"},
      // Nothing in the values is escaped or checked.
      {"A \"B\"\n{}", "This folder proves what A \"B\"\n{} looked like on"},
  };
  for (const auto& c : cases) {
    const std::string text = compose_verify_txt(state_with_title(c.title),
                                                summary_at("2025-03-14T16:05:09+01:00"), kSignerId);
    // The search is case-sensitive, so the capitals of the heading don't match and the first hit
    // is the sentence with the title, on the guide's fourth line.
    const size_t line4 = text.find("This folder");
    ASSERT_NE(line4, std::string::npos);
    EXPECT_EQ(text.substr(line4, std::string_view(c.line4_start).size()), c.line4_start);
  }
}

}  // namespace
}  // namespace kestrove
