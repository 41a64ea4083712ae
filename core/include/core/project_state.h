#pragma once
// One loaded session: its configuration, paths, manifest and ledger, read
// together from the folder's pointer file and the central store.

#include <filesystem>

#include "core/error.h"
#include "core/ledger.h"
#include "core/manifest.h"
#include "core/project_config.h"
#include "core/store_paths.h"
#include "platform/result.h"

namespace kestrove {

// A snapshot: nothing ties the parts together beyond having been read from the
// same store folder, and nothing updates it afterwards.
struct ProjectState {
  ProjectConfig config;
  ProjectPaths paths;
  WorkManifest manifest;
  LedgerRead ledger;
};

// How much of the ledger load_project_state reads.
enum class LedgerLoad {
  // Every entry, and the incomplete tail.
  Whole,
  // No entry: only the incomplete tail (read_ledger_tail), for a job that
  // appends without looking at the history, so that its cost does not grow
  // with the history. `ledger.entries` stays empty.
  TailOnly,
};

// Follows folder/.kestrove to the session's store folder and reads its
// manifest, config.json and ledger, in that order. Only reads; takes no lock.
// An unfinished last ledger line comes back as ledger.incomplete_tail. Running
// out of memory is an error, never an exception.
// The store is the one store_root() names.
Result<ProjectState, ContextError> load_project_state(const std::filesystem::path& folder);

// The same, with the session's history looked up in the store at `root`
// rather than in the one the environment names.
Result<ProjectState, ContextError> load_project_state(const std::filesystem::path& folder,
                                                      const std::filesystem::path& root,
                                                      LedgerLoad ledger = LedgerLoad::Whole);

// The same, reading of the ledger only what `ledger` asks for.
Result<ProjectState, ContextError> load_project_state(const std::filesystem::path& folder,
                                                      LedgerLoad ledger);

}  // namespace kestrove
