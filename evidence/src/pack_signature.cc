#include "evidence/pack_signature.h"

#include "core/json.h"

namespace kestrove {
namespace {

// The exact forms behind the steps, each with commands that check it. Every
// command is one line starting with "  $ ". Each step's commands stand on
// their own, run in the pack folder in a new shell; a failing one says what
// did not match.
constexpr std::string_view kTechnicalSection = R"TXT(
TECHNICAL DETAILS
=================

Run each step's commands with bash in this folder, in order, and stop at the first one that fails. Each step stands on its own: its commands can be pasted into a new shell, and the steps can be run in any order. They need sha256sum, base64, openssl 3 and python3 (only to read JSON and write the canonical form).

Step 1. The last entry under "entries" in ledger.json lists the take's files in "content_refs": each one's "sha256_hash" is the SHA-256, in lower-case hexadecimal, of the file named after the last part of its "storage"."local_path" (after the last / or \), with each control character written as "-". Files not copied into this folder are skipped.
  $ python3 -c 'import json, re; [print(r["sha256_hash"] + "  " + re.sub(r"[\x00-\x1f\x7f-\x9f]", "-", r["storage"]["local_path"].replace("\\", "/").rstrip("/").split("/")[-1])) for r in json.load(open("ledger.json", encoding="utf-8"))["entries"][-1]["content_refs"]]' | sha256sum --check --ignore-missing

Step 2. An entry's "entry_hash" is the SHA-256, in lower-case hexadecimal, of its canonical JSON (RFC 8785): every member of the entry except "entry_hash" and "signature", absent values written as null, keys sorted, no white space, text as UTF-8. Entries hold only ASCII keys and whole numbers below 2^53, so python3's json.dumps(entry, sort_keys=True, separators=(",", ":"), ensure_ascii=False) gives exactly that text. "signature" is the Base64 of the Ed25519 signature of the 64-character "entry_hash" text itself (not of the 32 bytes it stands for), made with the "public_key" of the entry's "contributor_id" in the "contributors" of ledger.json's "manifest" (the first one listed). A public key is the Base64 of the raw 32-byte Ed25519 key; openssl reads it as DER after the 12-byte prefix 302a300506032b6570032100 (hexadecimal). "causal_position" counts from 0, and "parent_entry_hashes" holds the previous entry's "entry_hash" (nothing for the first entry).
  $ d=$(mktemp -d)
  $ python3 -c 'import json, sys; b = json.load(open("ledger.json", encoding="utf-8")); E = b["entries"]; K = {}; [K.setdefault(c["contributor_id"], c["public_key"]) for c in b["manifest"]["contributors"]]; [sys.exit(f"entry {i}: causal_position or parent_entry_hashes is wrong") for i, e in enumerate(E) if e["causal_position"] != i or e["parent_entry_hashes"] != [p["entry_hash"] for p in E[i - 1:i]]]; [open(f"{sys.argv[1]}/{i:08}.{n}", "w", encoding="utf-8").write(v) for i, e in enumerate(E) for n, v in (("json", json.dumps({k: e[k] for k in e if k not in ("entry_hash", "signature")}, sort_keys=True, separators=(",", ":"), ensure_ascii=False)), ("hash", e["entry_hash"]), ("sig", e["signature"]), ("key", K[e["contributor_id"]]))]' "$d"
  $ (for h in "$d"/*.hash; do e=${h%.hash}; [ "$(sha256sum < "$e.json" | cut -c1-64)" = "$(cat "$h")" ] && { printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; base64 -d "$e.key"; } > "$e.der" && base64 -d "$e.sig" > "$e.bin" && openssl pkeyutl -verify -pubin -keyform DER -inkey "$e.der" -rawin -in "$h" -sigfile "$e.bin" > /dev/null || { echo "entry $((10#${e##*/})) does not verify"; exit 1; }; done) && echo "every entry verifies"

Step 3. signature.json's "digest" is the SHA-256, in lower-case hexadecimal, of a text listing every file of this folder except signature.json, sorted by name (byte by byte): for each file its name, a line feed, its SHA-256 in lower-case hexadecimal and a line feed. Files a desktop adds to a folder it shows (.DS_Store, Thumbs.db, desktop.ini and names starting with "._") are not part of the pack and are left out; a pack never holds a file of such a name. "signature" is the Base64 of the Ed25519 signature of the 64-character "digest" text, made with the "public_key" of "signed_by_contributor_id" in the "contributors" of ledger.json's "manifest" (read as in step 2).
  $ d=$(mktemp -d)
  $ LC_ALL=C ls -A | grep -vxE 'signature\.json|\.DS_Store|Thumbs\.db|desktop\.ini|\._.*' | while IFS= read -r f; do printf '%s\n%s\n' "$f" "$(sha256sum < "$f" | cut -c1-64)"; done > "$d/list"
  $ python3 -c 'import json, sys; s = json.load(open("signature.json", encoding="utf-8")); b = json.load(open("ledger.json", encoding="utf-8")); k = [c["public_key"] for c in b["manifest"]["contributors"] if c["contributor_id"] == s["signed_by_contributor_id"]][0]; [open(f"{sys.argv[1]}/pack.{n}", "w").write(v) for n, v in (("digest", s["digest"]), ("sig", s["signature"]), ("key", k))]' "$d"
  $ [ "$(sha256sum < "$d/list" | cut -c1-64)" = "$(cat "$d/pack.digest")" ] && { printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; base64 -d "$d/pack.key"; } > "$d/pack.der" && base64 -d "$d/pack.sig" > "$d/pack.bin" && openssl pkeyutl -verify -pubin -keyform DER -inkey "$d/pack.der" -rawin -in "$d/pack.digest" -sigfile "$d/pack.bin" || { echo "the pack's own signature does not verify"; false; }

Step 4. A key's fingerprint is the SHA-256, in lower-case hexadecimal, of the 32 bytes that its "public_key" (Base64) stands for; above it is written in groups of eight. The first command prints the fingerprint of the key listed for the take's signer (the "contributor_id" of the last entry), the second that of the key listed for "signed_by_contributor_id" in signature.json. Compare them with fingerprints their holders gave you by other means.
  $ python3 -c 'import json; b = json.load(open("ledger.json", encoding="utf-8")); i = b["entries"][-1]["contributor_id"]; print([c["public_key"] for c in b["manifest"]["contributors"] if c["contributor_id"] == i][0])' | base64 -d | sha256sum
  $ python3 -c 'import json; b = json.load(open("ledger.json", encoding="utf-8")); i = json.load(open("signature.json", encoding="utf-8"))["signed_by_contributor_id"]; print([c["public_key"] for c in b["manifest"]["contributors"] if c["contributor_id"] == i][0])' | base64 -d | sha256sum

The "manifest" in ledger.json is the session's as it was when this pack was made: its "current_head_hash" and "current_sequence" may name entries after this take, which this pack does not hold. The take is the last entry under "entries".
)TXT";

// The fingerprint paragraph of one key: its lines in groups of eight,
// indented, or why there is none.
std::string fingerprint_block(const std::optional<std::string>& fingerprint) {
  if (!fingerprint) return "    (ledger.json lists no valid public key for this contributor)\n";
  std::string out;
  for (const std::string& line : grouped_fingerprint_lines(*fingerprint)) {
    out += "    ";
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace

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

std::string compose_verify_txt(const ProjectState& state, const PackSummary& summary,
                               std::string_view pack_signer_id) {
  const std::string& title = state.manifest.title ? *state.manifest.title : "this session";
  std::string out;
  out.reserve(8192);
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
      "The most recent entry in ledger.json (the last one under \"entries\") lists this take's "
      "project and audio files, each with its SHA-256 hash; the copies of them in this folder "
      "are named after them. Compute the SHA-256 of each copy here and confirm it matches. This "
      "proves the files haven't been altered since this pack was assembled. The folder's other "
      "files are covered by step 3.\n";
  out += "\n";
  out += "2. Check the signature chain.\n";
  out +=
      "ledger.json contains every signed entry in this project's history up to and including "
      "this checkpoint. Each entry carries an Ed25519 signature made with the contributor's "
      "public key (also in ledger.json, under \"contributors\"). Recompute each entry's hash "
      "from its own fields and verify the signature against the matching public key — a valid "
      "chain means every earlier entry was signed with those keys, in order, with no gaps.\n";
  out += "\n";
  out += "3. Check the pack's own signature.\n";
  out +=
      "signature.json contains a single Ed25519 signature over every file in this folder (by "
      "relative path and SHA-256 hash, sorted and hashed together into \"digest\"). This proves "
      "the whole folder — not just the individual files — was assembled and signed as one "
      "unit, with the key ledger.json lists for the contributor named in signature.json. Files "
      "a desktop adds to a folder it shows (.DS_Store, Thumbs.db, desktop.ini, names starting "
      "with \"._\") are not part of the pack.\n";
  out += "\n";
  out += "4. Check whose key it is.\n";
  out +=
      "The steps above show which keys listed in ledger.json signed; nothing in this folder can "
      "show whose keys they are. This take was signed by ";
  out += summary.signer_name;
  out += " (contributor ";
  out += summary.signer_id;
  out += ") with the key whose fingerprint, the SHA-256 of its 32-byte Ed25519 public key, is:\n";
  out += fingerprint_block(summary.signer_key_fingerprint);
  if (pack_signer_id != summary.signer_id) {
    const Contributor* signer = listed_contributor(state.manifest, pack_signer_id);
    out += "This pack's own signature (step 3) was made with the key of ";
    out += signer != nullptr ? signer->display_name : std::string("an unlisted contributor");
    out += " (contributor ";
    out += pack_signer_id;
    out += "), whose fingerprint is:\n";
    out += fingerprint_block(signer != nullptr ? public_key_fingerprint(signer->public_key)
                                               : std::nullopt);
  }
  out +=
      "Compare each fingerprint, character for character, with one its holder gave you by "
      "other means (in person, on paper, or over a channel you already trust). The commands "
      "of Step 4 in the technical details below compute them from ledger.json.\n";
  out += "\n";
  out +=
      "What these checks cannot show: the times in ledger.json are what the signer's computer "
      "clock said, and nothing here confirms them. A key listed in ledger.json is taken at its "
      "word: anyone can make a pack that lists a key of their own under any name, which only "
      "the fingerprint comparison above uncovers. An identity recovery in the history (an entry "
      "whose \"event_type\" is \"identity_recovery\") starts a new key that the old key did not "
      "vouch for: only the new key's holder stands behind the entries signed with it.\n";
  out += "\n";
  out +=
      "What this proves: whoever held the key above signed these specific files, and the "
      "history before them, in this order. What this does not prove: who holds that key (that "
      "is the fingerprint comparison), when the files were signed, authorship, originality, or "
      "that no copyrighted or AI-generated material was used — this is a process record, not "
      "legal proof.\n";
  out += "\n";
  out += "work_id: ";
  out += state.manifest.work_id;
  out += "\n";
  out += "checkpoint: ";
  out += summary.entry_id;
  out += "\n";
  out += kTechnicalSection;
  return out;
}

}  // namespace kestrove
