#pragma once
// The checking script a third party runs on an evidence pack, with nothing
// but sha256sum, shell text tools, base64 and `openssl pkeyutl`.

namespace kestrove::testing {

// check_pack.sh PACK_FOLDER: exit status 0 when the pack checks out.
inline constexpr const char* kCheckScript = R"SH(#!/bin/bash
set -euo pipefail
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file of the pack: all but signature.json and what a desktop adds to
# a folder it shows.
pack_files() {
  find . -maxdepth 1 -type f ! -name signature.json ! -name .DS_Store ! -name Thumbs.db \
    ! -name desktop.ini ! -name '._*' -printf '%f\n'
}

# A text member of signature.json.
member() { sed -n "s/^  \"$1\": \"\(.*\)\",\{0,1\}\$/\1/p" signature.json; }
digest=$(member digest)
signature=$(member signature)
signer=$(member signed_by_contributor_id)

# 1. The pack's files, sorted by name bytes: name LF sha256 LF.
pack_files | LC_ALL=C sort |
  while IFS= read -r name; do
    printf '%s\n%s\n' "$name" "$(sha256sum < "$name" | cut -d' ' -f1)"
  done > "$work/list"
computed=$(sha256sum < "$work/list" | cut -d' ' -f1)
if [ "$computed" != "$digest" ]; then
  echo "file list digest mismatch: $computed, signed $digest" >&2
  exit 1
fi

# The copied files carry the fingerprints recorded in ledger.json.
while IFS= read -r name; do
  case "$name" in copies.json|ledger.json|certificate.pdf|verify.txt) continue ;; esac
  hash=$(sha256sum < "$name" | cut -d' ' -f1)
  if ! grep -q "\"sha256_hash\": \"$hash\"" ledger.json; then
    echo "$name does not match its recorded fingerprint" >&2
    exit 1
  fi
done < <(pack_files)

# 2. The signer's public key from ledger.json's contributors, as an
#    Ed25519 SubjectPublicKeyInfo (DER header + the 32 raw bytes).
public_key=$(awk -v id="$signer" '
  /"contributor_id": "/ { cur = $0; sub(/.*"contributor_id": "/, "", cur); sub(/".*/, "", cur) }
  /"public_key": "/ && cur == id { k = $0; sub(/.*"public_key": "/, "", k); sub(/".*/, "", k); print k; exit }
' ledger.json)
[ -n "$public_key" ] || { echo "no public key for $signer" >&2; exit 1; }
{ printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; printf '%s' "$public_key" | base64 -d; } \
  > "$work/key.der"

# Whose key it is can't be told from the pack: its fingerprint is for the
# reader to compare with one its holder gave them.
echo "signing key fingerprint: $(printf '%s' "$public_key" | base64 -d | sha256sum | cut -d' ' -f1)"

# 3. The signature covers the 64 ASCII digits of the digest.
printf '%s' "$digest" > "$work/message"
printf '%s' "$signature" | base64 -d > "$work/signature"
openssl pkeyutl -verify -pubin -inkey "$work/key.der" -keyform DER -rawin \
  -in "$work/message" -sigfile "$work/signature"
)SH";

}  // namespace kestrove::testing
