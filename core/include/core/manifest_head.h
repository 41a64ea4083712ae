#pragma once
// The head manifest.json records against the ledger as it is.
//
// Every append writes the new entry's hash and the new length into
// manifest.json after the line is on disk, so the recorded head is always an
// entry the ledger holds: the last one, or (after a failed manifest write)
// one before it. A recorded head the ledger lacks means lines were taken off
// the end of the ledger, and nothing in the chain itself shows that.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ledger_entry.h"
#include "core/manifest.h"

namespace kestrove {

// A recorded head the ledger does not hold.
struct ManifestHeadGap {
  std::uint64_t recorded_sequence = 0;           // current_sequence
  std::optional<std::string> recorded_hash;      // current_head_hash
  std::uint64_t ledger_entries = 0;              // entries the ledger holds
  std::optional<std::string> ledger_hash_there;  // entry_hash at recorded_sequence - 1, if any

  bool operator==(const ManifestHeadGap&) const = default;
};

// The recorded head (`recorded_sequence`, `recorded_hash`) against a ledger of
// `ledger_entries` entries whose entry at position recorded_sequence - 1 has
// the hash `hash_there` (nullptr when the ledger does not reach it or the
// sequence is 0). Nothing when the ledger holds the recorded head: the
// sequence is within the ledger and, when a hash is recorded, the entry there
// has it. Reading only the end of a ledger is enough to call this.
std::optional<ManifestHeadGap> check_manifest_head(std::uint64_t recorded_sequence,
                                                   const std::optional<std::string>& recorded_hash,
                                                   std::uint64_t ledger_entries,
                                                   const std::string* hash_there);

// The same over a whole ledger read into memory.
std::optional<ManifestHeadGap> check_manifest_head(const WorkManifest& manifest,
                                                   const std::vector<LedgerEntry>& entries);

// "the ledger ends before the head recorded in manifest.json: " and what was
// recorded against what the ledger holds.
std::string fmt_manifest_head_gap(const ManifestHeadGap& gap);

}  // namespace kestrove
