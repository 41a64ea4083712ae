#!/usr/bin/env bash
# Checks every entry of a ledger with the openssl command-line tool alone,
# independently of the library that wrote it:
#   * the canonical payload (the entry without entry_hash and signature, keys
#     sorted, no white space, non-ASCII text as UTF-8) is rebuilt from the
#     line by python3's JSON module; its SHA-256 from `openssl dgst` must equal
#     entry_hash;
#   * the signature must verify with `openssl pkeyutl -verify -rawin` over the
#     64 characters of entry_hash, with the signer's public key from the
#     manifest turned into a DER SubjectPublicKeyInfo;
#   * positions count from 0 and each parent is the previous entry_hash.
# Usage: openssl_verify_ledger.sh LEDGER MANIFEST
# Prints "N entries verified with openssl" and exits 0, or names the first
# failing entry and exits 1.
set -euo pipefail

ledger=$1
manifest=$2
py=python3
if [ -x /usr/bin/python3 ]; then py=/usr/bin/python3; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One folder per entry: payload, hash (text, no line feed), sig.b64, pub.b64.
"$py" - "$ledger" "$manifest" "$work" <<'PY'
import json, os, sys
ledger, manifest, work = sys.argv[1:4]
with open(manifest, encoding="utf-8") as f:
    keys = {}
    for c in json.load(f)["contributors"]:
        keys.setdefault(c["contributor_id"], c["public_key"])
previous = None
n = 0
with open(ledger, encoding="utf-8") as f:
    for line in f:
        if not line.strip():
            continue
        e = json.loads(line)
        if e["causal_position"] != n:
            sys.exit(f"entry {n}: causal_position {e['causal_position']}")
        expected_parents = [] if previous is None else [previous]
        if e["parent_entry_hashes"] != expected_parents:
            sys.exit(f"entry {n}: broken parent link")
        d = os.path.join(work, f"{n:08d}")
        os.mkdir(d)
        payload = {k: v for k, v in e.items() if k not in ("entry_hash", "signature")}
        with open(os.path.join(d, "payload"), "wb") as out:
            out.write(json.dumps(payload, sort_keys=True, separators=(",", ":"),
                                 ensure_ascii=False).encode("utf-8"))
        with open(os.path.join(d, "hash"), "w") as out:
            out.write(e["entry_hash"])
        with open(os.path.join(d, "sig.b64"), "w") as out:
            out.write(e["signature"] + "\n")
        with open(os.path.join(d, "pub.b64"), "w") as out:
            out.write(keys[e["contributor_id"]] + "\n")
        previous = e["entry_hash"]
        n += 1
PY

# The fixed SubjectPublicKeyInfo prefix of an Ed25519 key (OID 1.3.101.112).
spki_header='\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'
count=0
for d in "$work"/*/; do
  [ -d "$d" ] || continue
  digest=$(openssl dgst -sha256 -r "$d/payload" | cut -d' ' -f1)
  if [ "$digest" != "$(cat "$d/hash")" ]; then
    echo "entry $count: entry_hash $(cat "$d/hash") but the payload hashes to $digest" >&2
    exit 1
  fi
  openssl base64 -d -A -in "$d/sig.b64" -out "$d/sig"
  { printf "$spki_header"; openssl base64 -d -A -in "$d/pub.b64"; } > "$d/pub.der"
  if ! openssl pkeyutl -verify -pubin -inkey "$d/pub.der" -keyform DER -rawin \
      -in "$d/hash" -sigfile "$d/sig" > /dev/null; then
    echo "entry $count: signature does not verify" >&2
    exit 1
  fi
  count=$((count + 1))
done
echo "$count entries verified with openssl"
