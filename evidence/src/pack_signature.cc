#include "evidence/pack_signature.h"

#include "core/json.h"

namespace kestrove {

std::string compose_signature_json(const PackSignature& signature) {
  std::string out = "{\n  \"digest\": ";
  append_json_string(out, signature.digest);
  out += ",\n  \"signature\": ";
  append_json_string(out, signature.signature);
  out += ",\n  \"signed_by_contributor_id\": ";
  append_json_string(out, signature.signed_by_contributor_id);
  out += "\n}";
  return out;
}

std::string compose_verify_txt(const ProjectState& state, const PackSummary& summary) {
  const std::string& title = state.manifest.title ? *state.manifest.title : "this session";
  std::string out;
  out.reserve(2048);
  out += "HOW TO CHECK THIS EVIDENCE PACK\n";
  out += "================================\n";
  out += "\n";
  out += "This folder proves what ";
  out += title;
  out += " looked like on ";
  out += summary.timestamp_local;
  out +=
      ", without needing any special software — just a way to compute a SHA-256 hash and check "
      "an Ed25519 signature (any general-purpose scripting language or command-line tool can do "
      "both).\n";
  out += "\n";
  out += "1. Check the file fingerprints.\n";
  out +=
      "Every file in this folder is listed in ledger.json's most recent entry, alongside its "
      "SHA-256 hash. Compute the SHA-256 of each file here and confirm it matches. This proves "
      "the files haven't been altered since this pack was assembled.\n";
  out += "\n";
  out += "2. Check the signature chain.\n";
  out +=
      "ledger.json contains every signed entry in this project's history up to and including "
      "this checkpoint. Each entry carries an Ed25519 signature made with the contributor's "
      "public key (also in ledger.json, under \"contributors\"). Recompute each entry's hash "
      "from its own fields and verify the signature against the matching public key — a valid "
      "chain means every earlier entry was genuinely signed, in order, with no gaps.\n";
  out += "\n";
  out += "3. Check the pack's own signature.\n";
  out +=
      "signature.json contains a single Ed25519 signature over every file in this folder (by "
      "relative path and SHA-256 hash, sorted and hashed together into \"digest\"). This proves "
      "the whole folder — not just the individual files — was assembled and signed as one "
      "unit, by the contributor named in signature.json.\n";
  out += "\n";
  out +=
      "What this proves: a person holding this specific key signed these specific files at "
      "this specific time. What this does not prove: authorship, originality, or that no "
      "copyrighted or AI-generated material was used — this is a process record, not legal "
      "proof.\n";
  out += "\n";
  out += "work_id: ";
  out += state.manifest.work_id;
  out += "\n";
  out += "checkpoint: ";
  out += summary.entry_id;
  out += "\n";
  return out;
}

}  // namespace kestrove
