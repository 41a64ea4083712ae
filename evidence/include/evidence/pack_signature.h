#pragma once
// The pack's own signature (signature.json) and the plain-text guide to
// checking a pack (verify.txt).
//
// signature.json signs the pack's file list: every file of the pack but
// signature.json itself, as (name, SHA-256) pairs sorted by name bytes, each
// written "name\nhash\n"; the SHA-256 of that text in hex is the digest, and
// the Ed25519 signature covers the 64 ASCII digits of the digest
// (sign_file_list_digest in core/keys.h forms both).

#include <string>
#include <string_view>

#include "core/project_state.h"
#include "evidence/pack_summary.h"

namespace kestrove {

struct PackSignature {
  std::string digest;                    // 64 lower-case hexadecimal digits
  std::string signature;                 // Base64 of the 64-byte Ed25519 signature
  std::string signed_by_contributor_id;  // whose public key is in ledger.json's manifest

  bool operator==(const PackSignature&) const = default;
};

// The text of signature.json: five lines, two-space indentation, keys in the
// order digest, signature, signed_by_contributor_id, no final line feed.
std::string compose_signature_json(const PackSignature& signature);

// The text of verify.txt, each line ended by a line feed: how to check the
// pack in four steps (fingerprints, chain, the pack's own signature, whose
// key it is), what the checks cannot show, and the commands of each step. It
// names the manifest's title ("this session" when it has none), the take's
// RFC 3339 time, the work_id and the take's entry_id, unescaped, and the
// fingerprints of the take's signer's key and, when another contributor signs
// the pack (`pack_signer_id`), of that one's key.
std::string compose_verify_txt(const ProjectState& state, const PackSummary& summary,
                               std::string_view pack_signer_id);

}  // namespace kestrove
