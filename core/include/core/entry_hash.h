#pragma once
// The entry hash: SHA-256, as 64 lower-case hexadecimal digits, of the
// canonical JSON of a ledger entry without its `entry_hash` and `signature`.
//
// The payload is built from the typed record, never from a stored line, so
// every stored form of one entry (member order, escapes, null or absent
// optional members, object or array form) gives the same hash. It always has
// the same twelve members; an absent optional value is written as null.

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/ledger_entry.h"
#include "platform/result.h"

namespace kestrove {

// The payload object of an entry: every field but `entry_hash` and
// `signature`, with nested records as objects and absent ones as null.
JsonValue entry_payload(const LedgerEntry& entry);

// The canonical bytes the entry hash is computed over: the canonical text of
// entry_payload(entry). The same builders drive the canonical writer
// directly, so no tree is built on this path.
Result<std::string, CoreError> canonical_entry_payload(const LedgerEntry& entry);

// The entry hash. The values of the record's `entry_hash` and `signature` do
// not matter. Fails only with CoreError::Serialize, among others for a
// causal_position or byte_size above 2^53 - 1: canonical numbers are doubles,
// so the hash could not tell such a value from its neighbours.
// canonical_entry_payload refuses them too; entry_payload does not.
Result<std::string, CoreError> compute_entry_hash(const LedgerEntry& entry);

}  // namespace kestrove
