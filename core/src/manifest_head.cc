/*
 * Checks that a ledger still contains the head its manifest recorded, and words a mismatch for
 * display. The manifest overload looks up the hash at the recorded position and passes it to the
 * plain overload, which decides; a ledger longer than the manifest says is accepted as long as a
 * recorded hash matches there.
 */
#include "core/manifest_head.h"

#include "core/error.h"

namespace kestrove {

std::optional<ManifestHeadGap> check_manifest_head(std::uint64_t recorded_sequence,
                                                   const std::optional<std::string>& recorded_hash,
                                                   std::uint64_t ledger_entries,
                                                   const std::string* hash_there) {
  const bool reached = recorded_sequence <= ledger_entries;
  // Without a recorded hash only the count matters. A recorded hash with sequence 0 is always a
  // gap, since no entry could carry it.
  const bool hash_found =
      !recorded_hash || (recorded_sequence > 0 && hash_there && *hash_there == *recorded_hash);
  if (reached && hash_found) return std::nullopt;
  ManifestHeadGap gap;
  gap.recorded_sequence = recorded_sequence;
  gap.recorded_hash = recorded_hash;
  gap.ledger_entries = ledger_entries;
  if (hash_there) gap.ledger_hash_there = *hash_there;
  return gap;
}

std::optional<ManifestHeadGap> check_manifest_head(const WorkManifest& manifest,
                                                   const std::vector<LedgerEntry>& entries) {
  const std::uint64_t seq = manifest.current_sequence;
  // The sequence is a count, so the head sits at `seq - 1`: with 3 recorded and 5 entries,
  // entries[2] is compared. The range test keeps 0 from wrapping round and a short ledger from
  // being read past its end.
  const std::string* there =
      seq > 0 && seq <= entries.size() ? &entries[seq - 1].entry_hash : nullptr;
  return check_manifest_head(seq, manifest.current_head_hash, entries.size(), there);
}

std::string fmt_manifest_head_gap(const ManifestHeadGap& gap) {
  std::string out = "the ledger ends before the head recorded in manifest.json: ";
  const std::string head = gap.recorded_hash ? short_text(*gap.recorded_hash) : "none";
  if (gap.recorded_sequence > gap.ledger_entries) {
    out += "manifest.json records " + std::to_string(gap.recorded_sequence) + " entries (head " +
           head + ") but the ledger holds " + std::to_string(gap.ledger_entries);
  } else if (gap.recorded_sequence == 0) {
    out += "manifest.json records the head " + head + " with no entries";
  } else {
    // Reached when the count fits but the hash doesn't; sequence 3 is shown as entry #2.
    out += "manifest.json records entry #" + std::to_string(gap.recorded_sequence - 1) + " as " +
           head + " but the ledger's entry #" + std::to_string(gap.recorded_sequence - 1) + " is " +
           (gap.ledger_hash_there ? short_text(*gap.ledger_hash_there) : "missing");
  }
  return out;
}

}  // namespace kestrove
