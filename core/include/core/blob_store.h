#pragma once
// The object store of a session: `objects/` in its store directory, one file
// per saved copy, named by the SHA-256 of its bytes (64 lower-case hex
// digits). A copy is written under ".tmp-<uuid>" and takes its final name in
// one rename, so no reader ever sees a partial object under a hash name.
//
// Storage milestones: after a take that keeps copies, the first time the
// stored copies pass one of the sizes listed in the session's config.json a
// note is printed and the milestone recorded.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>

#include "core/error.h"
#include "core/hash.h"
#include "core/lock_file.h"
#include "core/project_config.h"
#include "core/store_paths.h"
#include "platform/result.h"

namespace kestrove {

struct ProjectState;

// The lock that keeps a removal of stored copies from deleting an object that
// a take found stored and is about to name in its entry: "objects.lock" beside
// objects/ in the store folder, which stays there like the other lock files.
// A take that keeps copies holds it shared from before it stores or looks for
// its first copy until its entry is appended; a removal holds it exclusively
// while it works out what may go and deletes it. It is always taken before
// the ledger lock, never while holding it, so the two never wait on each other.
// A removal is never starved by takes that follow each other with no gap:
// while it waits, takes that come after it wait for it (see kObjectsTurnName).
// A timeout names the objects lock.
Result<LockFile, ContextError> lock_objects(const ProjectPaths& paths, LockMode mode,
                                            std::chrono::nanoseconds timeout = kLockTimeout);

// The turn lock of lock_objects, beside objects.lock ("objects.turn" + ".lock"):
// held exclusively by a removal from when it starts waiting for the objects
// lock until it has it, and passed through shared by a take on its way in.
inline constexpr std::string_view kObjectsTurnName = "objects.turn";

// Prefix of the object store's unfinished copies.
inline constexpr std::string_view kTempObjectPrefix = ".tmp-";

// Fingerprints `source` and saves a copy of it in `objects_dir` (created when
// missing). A file of up to 4 MiB is held while it is read once and hashed,
// and written only when its object is missing. A larger one is read once and
// hashed while the copy is written on a thread of its own and handed to the
// disk as it grows, so reading and hashing, writing and the disk's own work
// overlap; unless objects of its size stand in the store with its bytes at a
// few places: then it is only hashed first while its bytes are compared with
// theirs, and read a second time, as it is copied, when none of them turns out
// to be its object. An object already stored is kept only when its bytes were
// read and found to be the file's (never for its name or size alone: one
// damaged since it was written is replaced). A copy is written without a name
// where the file system allows it, flushed to disk, named ".tmp-<uuid>" (or,
// where such a file can't be given a name, copied to a new file of that name
// and flushed) and renamed to its hash, replacing what has that name; the
// folder is flushed after. On failure CoreError::Io names the item that failed, and the
// unfinished copy is removed. Callers hold the objects lock shared
// (lock_objects) while they store.
Result<FileHash, CoreError> hash_and_store_file(const std::filesystem::path& source,
                                                const std::filesystem::path& objects_dir);

// Removes the copies left unfinished in `paths.objects_dir` (".tmp-" names) by
// a process that ended while it stored them, where the file system could not
// keep them nameless. Only when the objects lock can be had exclusively at
// once: while a take holds it, a copy may be under way, and nothing is
// removed. Failures are ignored (this is tidying). Returns how many were
// removed.
size_t remove_unfinished_copies(const ProjectPaths& paths);

// The milestone to announce for `total_bytes` of stored copies: the largest
// listed milestone m (whole GB of 2^30 bytes) with m <= total_bytes >> 30 and
// above the last one announced. Absent when none qualifies.
std::optional<std::uint64_t> storage_milestone_to_announce(std::uint64_t total_bytes,
                                                           const RetentionPolicy& retention);

// Run after a take that kept copies. When the stored copies in
// `paths.objects_dir` have passed a milestone above the last one recorded,
// prints the note on `out` and records the milestone in config.json. The
// record is a read-modify-write under the session's ledger lock: config.json
// is read again, only `last_notified_milestone_gb` changes, and it is written
// atomically. The decision is taken on that fresh copy, so two takes that
// finish together announce a milestone once. `loaded` is used only when the
// fresh copy can't be had. A failure to record prints a warning on `err`; a
// failure to add up the store's size stops silently. Never fails the take.
// Takes the ledger lock: never call it while holding that lock.
void check_storage_milestone(const ProjectPaths& paths, const ProjectConfig& loaded,
                             std::ostream& out, std::ostream& err);
// The same for a loaded session, printing on the standard output and error
// streams.
void check_storage_milestone(const ProjectState& state);

}  // namespace kestrove
