#include "evidence/pack_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestrove {
namespace {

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

ProjectState state_with_title(std::optional<std::string> title) {
  ProjectState state;
  state.manifest.work_id = "b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73";
  state.manifest.title = std::move(title);
  return state;
}

PackSummary summary_at(std::string timestamp) {
  PackSummary s;
  s.entry_id = "6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42";
  s.timestamp_local = std::move(timestamp);
  return s;
}

TEST(ComposeVerifyTxt, ExactBytes) {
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
      "project and audio files, each with its SHA-256 hash; the copies of them in this folder "
      "are named after them. Compute the SHA-256 of each copy here and confirm it matches. This "
      "proves the files haven't been altered since this pack was assembled. The folder's other "
      "files are covered by step 3.\n"
      "\n"
      "2. Check the signature chain.\n"
      "ledger.json contains every signed entry in this project's history up to and including "
      "this checkpoint. Each entry carries an Ed25519 signature made with the contributor's "
      "public key (also in ledger.json, under \"contributors\"). Recompute each entry's hash from "
      "its own fields and verify the signature against the matching public key — a valid chain "
      "means every earlier entry was genuinely signed, in order, with no gaps.\n"
      "\n"
      "3. Check the pack's own signature.\n"
      "signature.json contains a single Ed25519 signature over every file in this folder (by "
      "relative path and SHA-256 hash, sorted and hashed together into \"digest\"). This proves "
      "the whole folder — not just the individual files — was assembled and signed as one unit, "
      "by the contributor named in signature.json.\n"
      "\n"
      "What this proves: a person holding this specific key signed these specific files at this "
      "specific time. What this does not prove: authorship, originality, or that no copyrighted "
      "or AI-generated material was used — this is a process record, not legal proof.\n"
      "\n"
      "work_id: b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73\n"
      "checkpoint: 6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42\n";
  const std::string text =
      compose_verify_txt(state_with_title("Demo"), summary_at("2025-03-14T16:05:09+01:00"));
  // The eighteen lines of the guide, then its technical section (whose
  // commands the pack tests run as written).
  ASSERT_GT(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_TRUE(
      text.substr(expected.size()).starts_with("\nTECHNICAL DETAILS\n=================\n\n"))
      << text.substr(expected.size());
  EXPECT_TRUE(text.ends_with("The take is the last entry under \"entries\".\n"));
}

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
    const std::string text =
        compose_verify_txt(state_with_title(c.title), summary_at("2025-03-14T16:05:09+01:00"));
    const size_t line4 = text.find("This folder");
    ASSERT_NE(line4, std::string::npos);
    EXPECT_EQ(text.substr(line4, std::string_view(c.line4_start).size()), c.line4_start);
  }
}

}  // namespace
}  // namespace kestrove
