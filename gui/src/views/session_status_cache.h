#pragma once
// Whether each listed session's folder still links to its history, and the
// summary of that history the session lists show, kept between frames.
//
// A row's check reads its pointer file and its whole ledger, far too much for
// a frame. The lists ask for the rows they show; each ask looks at the
// status (size, modification time, inode) of the row's pointer file, store
// folder and ledger, and when any differs from the last check, or nothing
// has been checked since a job reported, the row is checked again on a
// worker thread. The last result is shown until the new one arrives, so the
// picture is the one a check in every frame would give, a frame or two late.

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/background_work.h"
#include "app/registry_cache.h"
#include "core/registry.h"
#include "core/session_check.h"

namespace kestrove::gui {

// What check_session_folder found: the summary, or why the folder no longer
// links to its history.
using SessionCheck = std::variant<SessionFolderStatus, std::string>;

// The files a row's check depends on, as last looked at.
struct SessionFilesStamp {
  std::optional<FileStamp> pointer;
  std::optional<FileStamp> store_dir;
  std::optional<FileStamp> ledger;

  bool operator==(const SessionFilesStamp&) const = default;
};

// The stamp of a row's files now. Looks at three files; reads none.
SessionFilesStamp session_files_stamp(const RegistryEntry& row);

class SessionStatusCache {
 public:
  // The last check of the row (null while its first check runs). When the
  // row's files changed since, or a job reported, the row is noted for
  // checking again; start_checks starts the checks.
  const SessionCheck* status(const RegistryEntry& row);

  // Starts a worker for the rows noted since the last call that are not
  // being checked already. Lists call it once after drawing their rows.
  void start_checks();

  // Every row is checked again when next asked for (a job has reported).
  void invalidate() { ++generation_; }

  // Whether a check is running on a worker thread.
  bool checking() const { return !batches_.empty(); }
  // How many row checks have run to completion (for tests and benchmarks).
  std::uint64_t checks_done() const { return checks_done_; }

 private:
  using Key = std::pair<std::string, std::string>;  // work_id, project_path
  struct Row {
    std::optional<SessionCheck> check;
    SessionFilesStamp stamp;       // as looked at before the check
    std::uint64_t generation = 0;  // of the cache when the check started
    bool checking = false;
  };
  struct Done {
    Key key;
    SessionFilesStamp stamp;
    SessionCheck check;
  };
  struct Batch {
    std::uint64_t generation = 0;
    std::vector<Key> keys;
    BackgroundTask<std::vector<Done>> task;
  };

  // Takes in the checks that have arrived.
  void take_arrived();

  std::map<Key, Row> rows_;
  std::vector<std::pair<RegistryEntry, SessionFilesStamp>> wanted_;
  std::list<Batch> batches_;
  std::uint64_t generation_ = 1;
  std::uint64_t checks_done_ = 0;
};

}  // namespace kestrove::gui
