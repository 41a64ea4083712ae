/*
 * Composes the text of a pack's signature.json and of verify.txt, the instructions for checking
 * the pack with general-purpose tools. Both functions only build strings; signing and writing are
 * left to build_evidence_pack. That function writes verify.txt before it signs the list of files
 * and signature.json last, so the instructions are covered by the pack's signature but cannot
 * quote its digest. The numbered paragraphs of verify.txt explain each check in words, and the
 * fixed technical section at its end gives a command for the same step number, so the two have to
 * stay in step.
 */
#include "evidence/pack_signature.h"

#include "core/json.h"

namespace kestrove {
namespace {

// The exact forms behind the steps, each with the command that checks it.
// Every step is one command line starting with "  $ ", pasted whole: a
// subshell, so that nothing it sets stays in the reader's shell, which
// checks each of its commands as it goes and ends with status 0 and its
// success line only when all of them did their work on every entry and file
// they were given. Otherwise it ends with status 1 and a line "step N
// FAILED: " saying which check failed.
constexpr std::string_view kTechnicalSection = R"TXT(
TECHNICAL DETAILS
=================

Each step below is one command: paste the whole line after "$ " into bash in this folder. It runs in a subshell of its own, so it leaves your shell as it was, and the steps can be run in any order. A step ends with status 0 and prints its success line only when every check in it passed; otherwise it says which check failed ("step N FAILED: ...") and ends with status 1. The steps need sha256sum, base64, openssl 3 and python3 (only to read JSON and write the canonical form).

Step 1. The last entry under "entries" in ledger.json lists the take's files in "content_refs", each with its "sha256_hash": the SHA-256, in lower-case hexadecimal, of the file. copies.json, which only a pack holding copies has, lists the copies of them in this folder: for each one, "file" is its name here and "content_ref" is the position, counting from 0, of the file it copies in "content_refs". Each copy's SHA-256 is that file's "sha256_hash". A listed copy that is missing fails the step, as does a file of the take without a "sha256_hash".
  $ (d=$(mktemp -d) || exit 1; trap 'rm -rf "$d"' EXIT; python3 -c 'import json, os, re, sys; E = json.load(open("ledger.json", encoding="utf-8"))["entries"]; E or sys.exit("ledger.json holds no entries"); R = E[-1]["content_refs"]; [sys.exit(f"file {n} (counting from 0) of the last entry has no \"sha256_hash\" of 64 lower-case hexadecimal digits") for n, r in enumerate(R) if not re.fullmatch("[0-9a-f]{64}", str(r.get("sha256_hash")))]; C = json.load(open("copies.json", encoding="utf-8"))["copies"] if os.path.exists("copies.json") else []; [sys.exit(f"copy {n} in copies.json does not name a file of this folder and a file of the last entry") for n, c in enumerate(C) if not (isinstance(c.get("file"), str) and re.fullmatch(r"[^/\\\x00-\x1f\x7f-\x9f]+", c["file"]) and c["file"] not in (".", "..") and type(c.get("content_ref")) is int and 0 <= c["content_ref"] < len(R))]; [print(R[c["content_ref"]]["sha256_hash"] + "  " + c["file"]) for c in C]' > "$d/sums" || { echo "step 1 FAILED: ledger.json and copies.json do not list the copies and their fingerprints as described"; exit 1; }; [ ! -s "$d/sums" ] || sha256sum --check --strict "$d/sums" || { echo "step 1 FAILED: a copy in this folder is missing or does not match its fingerprint in ledger.json"; exit 1; }; echo "every copy matches its fingerprint in ledger.json")

Step 2. An entry's "entry_hash" is the SHA-256, in lower-case hexadecimal, of its canonical JSON (RFC 8785): every member of the entry except "entry_hash" and "signature", absent values written as null, keys sorted, no white space, text as UTF-8. Entries hold only ASCII keys and whole numbers below 2^53, so python3's json.dumps(entry, sort_keys=True, separators=(",", ":"), ensure_ascii=False) gives exactly that text. "signature" is the Base64 of the Ed25519 signature of the 64-character "entry_hash" text itself (not of the 32 bytes it stands for), made with the "public_key" of the entry's "contributor_id" in the "contributors" of ledger.json's "manifest" (the first one listed). A public key is the Base64 of the raw 32-byte Ed25519 key; openssl reads it as DER after the 12-byte prefix 302a300506032b6570032100 (hexadecimal). "causal_position" counts from 0, and "parent_entry_hashes" holds the previous entry's "entry_hash" (nothing for the first entry). Every entry is checked: an entry without one of these members fails the step as one that does not verify does.
  $ (d=$(mktemp -d) || exit 1; trap 'rm -rf "$d"' EXIT; python3 -c 'import json, sys; b = json.load(open("ledger.json", encoding="utf-8")); E = b["entries"]; E or sys.exit("ledger.json holds no entries"); K = {}; [K.setdefault(c["contributor_id"], c["public_key"]) for c in b["manifest"]["contributors"]]; [sys.exit(f"entry {i} has no \"{k}\"") for i, e in enumerate(E) for k in ("entry_hash", "signature", "contributor_id") if not isinstance(e.get(k), str)]; [sys.exit(f"entry {i}: causal_position or parent_entry_hashes is wrong") for i, e in enumerate(E) if e.get("causal_position") != i or e.get("parent_entry_hashes") != [p["entry_hash"] for p in E[i - 1:i]]]; [sys.exit("entry %d: ledger.json lists no public key for contributor %s" % (i, e["contributor_id"])) for i, e in enumerate(E) if not isinstance(K.get(e["contributor_id"]), str)]; [open(f"{sys.argv[1]}/{i:08}.{n}", "w", encoding="utf-8").write(v) for i, e in enumerate(E) for n, v in (("json", json.dumps({k: e[k] for k in e if k not in ("entry_hash", "signature")}, sort_keys=True, separators=(",", ":"), ensure_ascii=False)), ("hash", e["entry_hash"]), ("sig", e["signature"]), ("key", K[e["contributor_id"]]))]; open(f"{sys.argv[1]}/count", "w").write(str(len(E)))' "$d" || { echo "step 2 FAILED: ledger.json does not hold its entries and keys as described"; exit 1; }; n=0; for h in "$d"/*.hash; do e=${h%.hash}; i=$((10#${e##*/})); [ "$(sha256sum < "$e.json" | cut -c1-64)" = "$(cat "$h")" ] || { echo "step 2 FAILED: the \"entry_hash\" of entry $i is not the SHA-256 of its canonical JSON"; exit 1; }; { printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; base64 -d "$e.key"; } > "$e.der" && base64 -d "$e.sig" > "$e.bin" && openssl pkeyutl -verify -pubin -keyform DER -inkey "$e.der" -rawin -in "$h" -sigfile "$e.bin" > /dev/null || { echo "step 2 FAILED: the \"signature\" of entry $i does not verify"; exit 1; }; n=$((n + 1)); done; [ "$n" = "$(cat "$d/count")" ] || { echo "step 2 FAILED: $n of the entries were checked, not all of them"; exit 1; }; echo "every entry verifies")

Step 3. signature.json's "digest" is the SHA-256, in lower-case hexadecimal, of a text listing every file of this folder except signature.json, sorted by name (byte by byte): for each file its name, a line feed, its SHA-256 in lower-case hexadecimal and a line feed. Files a desktop adds to a folder it shows (.DS_Store, Thumbs.db, desktop.ini and names starting with "._") are not part of the pack and are left out; a pack never holds a file of such a name. "signature" is the Base64 of the Ed25519 signature of the 64-character "digest" text, made with the "public_key" of "signed_by_contributor_id" in the "contributors" of ledger.json's "manifest" (read as in step 2).
  $ (set -o pipefail; d=$(mktemp -d) || exit 1; trap 'rm -rf "$d"' EXIT; LC_ALL=C ls -A | grep -vxE 'signature\.json|\.DS_Store|Thumbs\.db|desktop\.ini|\._.*' | while IFS= read -r f; do h=$(sha256sum < "$f") || exit 1; printf '%s\n%s\n' "$f" "${h:0:64}"; done > "$d/list" || { echo "step 3 FAILED: the files of this folder could not all be read"; exit 1; }; python3 -c 'import json, sys; s = json.load(open("signature.json", encoding="utf-8")); b = json.load(open("ledger.json", encoding="utf-8")); [sys.exit(f"signature.json has no \"{k}\"") for k in ("digest", "signature", "signed_by_contributor_id") if not isinstance(s.get(k), str)]; k = [c["public_key"] for c in b["manifest"]["contributors"] if c["contributor_id"] == s["signed_by_contributor_id"]]; k or sys.exit("ledger.json lists no public key for contributor " + s["signed_by_contributor_id"]); [open(f"{sys.argv[1]}/pack.{n}", "w").write(v) for n, v in (("digest", s["digest"]), ("sig", s["signature"]), ("key", k[0]))]' "$d" || { echo "step 3 FAILED: signature.json and ledger.json do not hold the digest, the signature and its key as described"; exit 1; }; [ "$(sha256sum < "$d/list" | cut -c1-64)" = "$(cat "$d/pack.digest")" ] || { echo "step 3 FAILED: the SHA-256 of this folder's file list is not the \"digest\" in signature.json"; exit 1; }; { printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; base64 -d "$d/pack.key"; } > "$d/pack.der" && base64 -d "$d/pack.sig" > "$d/pack.bin" && openssl pkeyutl -verify -pubin -keyform DER -inkey "$d/pack.der" -rawin -in "$d/pack.digest" -sigfile "$d/pack.bin" || { echo "step 3 FAILED: the pack's own signature does not verify"; exit 1; })

Step 4. A key's fingerprint is the SHA-256, in lower-case hexadecimal, of the 32 bytes that its "public_key" (Base64) stands for; above it is written in groups of eight. The command prints the fingerprint of the key listed for the take's signer (the "contributor_id" of the last entry), then that of the key listed for "signed_by_contributor_id" in signature.json. Compare them with fingerprints their holders gave you by other means.
  $ (set -o pipefail; f=$(python3 -c 'import json, sys; b = json.load(open("ledger.json", encoding="utf-8")); E = b["entries"]; E or sys.exit("ledger.json holds no entries"); i = E[-1]["contributor_id"]; k = [c["public_key"] for c in b["manifest"]["contributors"] if c["contributor_id"] == i]; k or sys.exit("ledger.json lists no public key for contributor " + i); print(k[0])' | base64 -d | sha256sum) || { echo "step 4 FAILED: no fingerprint for the key of the take's signer"; exit 1; }; echo "$f"; f=$(python3 -c 'import json, sys; b = json.load(open("ledger.json", encoding="utf-8")); i = json.load(open("signature.json", encoding="utf-8"))["signed_by_contributor_id"]; k = [c["public_key"] for c in b["manifest"]["contributors"] if c["contributor_id"] == i]; k or sys.exit("ledger.json lists no public key for contributor " + i); print(k[0])' | base64 -d | sha256sum) || { echo "step 4 FAILED: no fingerprint for the key that signed the pack"; exit 1; }; echo "$f")

The "manifest" in ledger.json is the session's as it was when this pack was made: its "current_head_hash" and "current_sequence" may name entries after this take, which this pack does not hold. The take is the last entry under "entries".
)TXT";

// The fingerprint paragraph of one key: its lines in groups of eight,
// indented, or why there is none.
std::string fingerprint_block(const std::optional<std::string>& fingerprint) {
  // The text must also make sense without a key, so the place of the fingerprint is taken by a
  // line saying why there is none. Both results end with a line feed, which lets the caller go
  // straight on with its next sentence.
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

// Builds the object by hand with an indent of two spaces and no line feed at the end. The member
// names are a contract with the Step 3 command, which looks up "digest", "signature" and
// "signed_by_contributor_id" by name and fails when one is absent or is not a string. The file can
// hold the digest because it is itself left out of the list the digest is taken over.
std::string compose_signature_json(const PackSignature& signature) {
  std::string out = "{\n  \"digest\": ";
  // The literals around the value hold no quotation marks for it, so append_json_string has to
  // supply them along with the escaping. The same goes for the two values below.
  append_json_string(out, signature.digest);
  out += ",\n  \"signature\": ";
  append_json_string(out, signature.signature);
  out += ",\n  \"signed_by_contributor_id\": ";
  append_json_string(out, signature.signed_by_contributor_id);
  out += "\n}";
  return out;
}

// Assembles the instructions from top to bottom: what the pack shows, four numbered checks, their
// limits, the ids and the commands. `summary` describes the take and who signed it, while
// `pack_signer_id` names who signed the pack; these can be two contributors, and then both
// fingerprints are given. Session values go in as they are, since the result is plain text with no
// escaping rules.
std::string compose_verify_txt(const ProjectState& state, const PackSummary& summary,
                               std::string_view pack_signer_id) {
  // The two choices differ in type, so the result is a temporary string, a copy of the title when
  // there is one. Binding it to a const reference keeps it alive to the end of the function. A
  // title that is present but empty is used as it is; only an absent one becomes "this session".
  const std::string& title = state.manifest.title ? *state.manifest.title : "this session";
  std::string out;
  // A starting capacity to save reallocations, not a limit: the string grows when the text needs
  // more.
  out.reserve(8192);
  out += "HOW TO CHECK THIS EVIDENCE PACK\n";
  out += "================================\n";
  out += "\n";
  out += "This folder proves what ";
  out += title;
  out += " looked like on ";
  // The time appears just as the summary holds it. It is a claim of the signer's clock, which the
  // paragraph on what the checks cannot show says outright.
  out += summary.timestamp_local;
  out +=
      ", without needing any special software — just a way to compute a SHA-256 hash and check "
      "an Ed25519 signature (any general-purpose scripting language or command-line tool can do "
      "both).\n";
  out += "\n";
  out += "1. Check the file fingerprints.\n";
  // "The last one" is right because build_evidence_pack copies the ledger only up to and including
  // the checkpoint: for a take at index 4 of 10 entries, ledger.json holds five and the take is
  // the fifth. The wording is the same for a pack without copies. Such a pack has no copies.json,
  // and the Step 1 command then has no file to compare and checks only that the take's recorded
  // hashes have the right form.
  out +=
      "The most recent entry in ledger.json (the last one under \"entries\") lists this take's "
      "project and audio files, each with its SHA-256 hash; copies.json says which of them each "
      "copy in this folder is. Compute the SHA-256 of each copy here and confirm it matches. This "
      "proves the files haven't been altered since this pack was assembled. The folder's other "
      "files are covered by step 3.\n";
  out += "\n";
  out += "2. Check the signature chain.\n";
  // "In order, with no gaps" rests on two members the Step 2 command compares for every entry.
  // "causal_position" must equal the entry's index, and "parent_entry_hashes" must hold just the
  // hash of the entry before. Entry 3, for example, needs position 3 and the "entry_hash" of entry
  // 2, while entry 0 needs an empty list.
  out +=
      "ledger.json contains every signed entry in this project's history up to and including "
      "this checkpoint. Each entry carries an Ed25519 signature made with the contributor's "
      "public key (also in ledger.json, under \"contributors\"). Recompute each entry's hash "
      "from its own fields and verify the signature against the matching public key — a valid "
      "chain means every earlier entry was signed with those keys, in order, with no gaps.\n";
  out += "\n";
  out += "3. Check the pack's own signature.\n";
  // The desktop names listed here are the same set as in is_desktop_file_name and in the filter of
  // the Step 3 command; a name added to one has to be added to all. Leaving them out of the check
  // hides no file of the pack, because build_evidence_pack refuses to copy a file with such a
  // name.
  out +=
      "signature.json contains a single Ed25519 signature over every file in this folder (by "
      "relative path and SHA-256 hash, sorted and hashed together into \"digest\"). This proves "
      "the whole folder — not just the individual files — was assembled and signed as one "
      "unit, with the key ledger.json lists for the contributor named in signature.json. Files "
      "a desktop adds to a folder it shows (.DS_Store, Thumbs.db, desktop.ini, names starting "
      "with \"._\") are not part of the pack.\n";
  out += "\n";
  out += "4. Check whose key it is.\n";
  // The earlier steps tie the files to keys, and this one is about tying a key to a person. That
  // needs something from outside the folder, because the names and the keys both come from the
  // same ledger.json.
  out +=
      "The steps above show which keys listed in ledger.json signed; nothing in this folder can "
      "show whose keys they are. This take was signed by ";
  out += summary.signer_name;
  out += " (contributor ";
  // The id stands beside the name because the commands find a key by "contributor_id"; the display
  // name plays no part in any check.
  out += summary.signer_id;
  out += ") with the key whose fingerprint, the SHA-256 of its 32-byte Ed25519 public key, is:\n";
  out += fingerprint_block(summary.signer_key_fingerprint);
  // A second fingerprint is given only when it would differ in owner. If one contributor signed
  // the take and another builds the pack, the reader has two keys to compare; if they are the same
  // contributor, the block above already covers step 3.
  if (pack_signer_id != summary.signer_id) {
    // The lookup can come back null, and then both the name and the fingerprint below fall back to
    // fixed wording. build_evidence_pack refuses an unlisted signer before it gets this far, so
    // the fallback matters to callers that have not made that check.
    const Contributor* signer = listed_contributor(state.manifest, pack_signer_id);
    out += "This pack's own signature (step 3) was made with the key of ";
    out += signer != nullptr ? signer->display_name : std::string("an unlisted contributor");
    out += " (contributor ";
    out += pack_signer_id;
    out += "), whose fingerprint is:\n";
    out += fingerprint_block(signer != nullptr ? public_key_fingerprint(signer->public_key)
                                               : std::nullopt);
  }
  // The Step 4 command prints the key of the take's signer first and that of the pack's signer
  // second, the same order as above. It prints two lines even when both are one contributor, and
  // then they are equal. Its digits come in one run, whereas the blocks above are split into
  // groups.
  out +=
      "Compare each fingerprint, character for character, with one its holder gave you by "
      "other means (in person, on paper, or over a channel you already trust). The commands "
      "of Step 4 in the technical details below compute them from ledger.json.\n";
  out += "\n";
  // The value "identity_recovery" is quoted from the ledger's "event_type" so that a reader can
  // search for it; the text has to follow if the recorded value is ever renamed.
  out +=
      "What these checks cannot show: the times in ledger.json are what the signer's computer "
      "clock said, and nothing here confirms them. A key listed in ledger.json is taken at its "
      "word: anyone can make a pack that lists a key of their own under any name, which only "
      "the fingerprint comparison above uncovers. An identity recovery in the history (an entry "
      "whose \"event_type\" is \"identity_recovery\") starts a new key that the old key did not "
      "vouch for: only the new key's holder stands behind the entries signed with it.\n";
  out += "\n";
  // The claim is kept to what the steps can show: step 1 covers the files, step 2 the history and
  // its order. It speaks of whoever held the key, not of a named person, because step 4 is left to
  // the reader.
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
  // The section starts with a line feed of its own, which makes the blank line after the
  // checkpoint id, and it ends with one too. It is the same in every pack: the commands read
  // names, ids and keys from the JSON files when they run, so no title or contributor name is ever
  // pasted into a shell line. Anything that renames a member or a file of the pack has to be
  // carried into these commands as well.
  out += kTechnicalSection;
  return out;
}

}  // namespace kestrove
