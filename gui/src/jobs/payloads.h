#pragma once
// Records carried by job results that belong to no other shared type: the
// storage report of one session and the summary of a check of every session.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/project_config.h"

namespace kestrove::gui {

// Where a stored copy came from: one content reference of the ledger.
struct CopySource {
  std::string timestamp_local;  // of the entry that holds the reference
  std::string local_path;       // the reference's storage.local_path

  bool operator==(const CopySource&) const = default;
};

// One copy in a session's object store.
struct StoredCopy {
  std::string sha256_hash;          // also its file name in `objects`
  std::vector<CopySource> sources;  // every reference naming it, in ledger order
  std::uint64_t byte_size = 0;      // recorded size of the first reference

  bool operator==(const StoredCopy&) const = default;
};

// The storage report of one session.
struct StorageReport {
  RetentionPolicy retention_policy;  // as loaded, all fields
  std::uint64_t stored_bytes = 0;    // regular files in `objects`, ".tmp-" names left out
  std::vector<StoredCopy> removable_copies;

  bool operator==(const StorageReport&) const = default;
};

// The outcome of checking every registered session.
struct VerifyAllSummary {
  // (session name, problem text), in registry order.
  std::vector<std::pair<std::string, std::string>> failures;
  std::size_t checked = 0;      // sessions loaded and verified
  std::size_t unreachable = 0;  // rows whose session couldn't be loaded
  // False when not every session could be looked at (the session list
  // itself could not be read, or the check stopped early): the reason is then
  // among `failures`, and the check must not count as a full sweep.
  bool full_sweep = true;

  bool operator==(const VerifyAllSummary&) const = default;
};

}  // namespace kestrove::gui
