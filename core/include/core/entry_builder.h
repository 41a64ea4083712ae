#pragma once
// Building, signing and appending ledger entries: the only code that adds a
// line to ledger.jsonl.
//
// append_entry holds the ledger lock from before it reads the ledger until it
// has written the new head into manifest.json, so parent, position and time
// always come from the ledger as it is, and two writers never share a
// position. The line and its line feed are flushed to disk before the
// manifest names the new head: the manifest never names an entry the ledger
// lacks.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content_reference.h"
#include "core/error.h"
#include "core/keys.h"
#include "core/ledger_entry.h"
#include "core/lock_file.h"
#include "core/manifest.h"
#include "core/manifest_head.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "platform/result.h"

namespace kestrove {

// The part of a new entry its caller chooses; append_entry fills in the rest.
struct EntryDraft {
  EventType event_type = EventType::ManualCheckpoint;
  std::optional<DawContext> daw_context;
  std::vector<ContentReference> content_refs;
  std::optional<std::string> notes;
  std::optional<KeyRotation> key_rotation;
  std::optional<IdentityRecovery> identity_recovery;
};

// Under the ledger lock, before anything else is written: when manifest.json
// records a head that the ledger has gone past (a process stopped between
// flushing its line and writing the manifest), records as the head the last
// of the entries after it that verify one after the other (position, parent
// link, hash, signature by a listed contributor), a last line that lacks its
// line feed left out (its append never finished). Only the ledger's end is
// read, back to the recorded head, however long its lines are (one longer
// than a megabyte is read whole only when it is to be parsed); nothing is
// written when the head is the last entry, when it is not met close to the
// end, or when the manifest or those entries can't be read. Fails only when
// manifest.json can't be written.
Status<ContextError> bring_manifest_head_forward(const ProjectPaths& paths);

// Appends one entry signed by `contributor_id` with `signing_key` and returns
// it exactly as written. Every text of the draft, and `contributor_id`, must
// be valid UTF-8 (a file name from the file system is made so with
// path_text); otherwise nothing is written. Under the ledger lock it:
//   - removes stale temporary files of manifest.json and config.json writes;
//   - moves a head left behind by a crash forward (bring_manifest_head_forward),
//     so that the recorded head lags by at most the entry a crash of this
//     append leaves;
//   - reads the ledger's last entry from the end of the file; the whole
//     ledger is read again only when that end does not agree with the head
//     manifest.json records (the last entry's hash and position) or can't be
//     read on its own (an unfinished last line is refused: repair it first
//     with repair_ledger_tail). So a line damaged further up is found by
//     loading or verifying the session, not here;
//   - refuses, writing nothing, when manifest.json records a head the ledger
//     lacks (check_manifest_head): lines were taken off its end, and the
//     recorded head is their only trace. accept_ledger_end lets appending go
//     on once the user has seen that;
//   - refuses, writing nothing, when `signing_key` is not the key that
//     manifest.json records for `contributor_id`;
//   - fills in entry_id, causal_position (the number of entries), the parent
//     hash, the local time (strictly after the previous entry's), entry_hash
//     and the signature over the entry_hash text (a whole number above
//     2^53 - 1, which the hash can't cover exactly, is refused);
//   - appends the compact line and a line feed (first completing a last line
//     that lacks its line feed) and flushes the file;
//   - rewrites manifest.json from the file as it is now: its contributors are
//     kept, contributors of `manifest` that the file lacks are added, and the
//     head and sequence are set. `manifest` is updated to what was written.
// Nothing written is undone when a later step fails. Running out of memory is
// an error, never an exception.
Result<LedgerEntry, ContextError> append_entry(
    const ProjectPaths& paths, WorkManifest& manifest, std::string_view contributor_id,
    const SigningKey& signing_key, EntryDraft new_entry,
    std::chrono::nanoseconds lock_timeout = kLockTimeout);

// For a ledger that ends before the head manifest.json records, once the user
// has been shown so: records the ledger's own last entry (and length) as the
// head, so that appending can go on. Under the ledger lock both files are read
// again; nothing is written when they agree (nothing is returned then), or
// when the ledger has an unfinished last line. Returns the gap it accepted.
Result<std::optional<ManifestHeadGap>, ContextError> accept_ledger_end(
    const ProjectPaths& paths, std::chrono::nanoseconds lock_timeout = kLockTimeout);

// The timestamp_local of a new entry made at `now`: `now` itself, unless
// `previous` is an RFC 3339 time not earlier than `now`; then `previous` plus
// exactly 1 ms, written in the previous time's own offset.
std::string next_entry_time(const std::optional<std::string>& previous, const ZonedTime& now);

// The current time in the local zone's offset.
ZonedTime local_now();

}  // namespace kestrove
