#!/usr/bin/env python3
# Prints what a ledger.jsonl records, read with python's own JSON module (no
# code of the program's), one fact per line, fields separated by tabs:
#   entry  POSITION  EVENT_TYPE  CONTRIBUTOR_ID  ENTRY_ID  NOTES (or "-")
#   ref    POSITION  LOCAL_PATH  SHA256  BYTE_SIZE
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        if not line.strip():
            continue
        e = json.loads(line)
        pos = e["causal_position"]
        notes = e.get("notes")
        print(f"entry\t{pos}\t{e['event_type']}\t{e['contributor_id']}\t{e['entry_id']}\t"
              f"{'-' if notes is None else notes}")
        for r in e.get("content_refs") or []:
            storage = r.get("storage") or {}
            print(f"ref\t{pos}\t{storage.get('local_path')}\t{r['sha256_hash']}\t{r['byte_size']}")
