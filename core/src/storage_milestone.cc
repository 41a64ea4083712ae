#include "core/blob_store.h"

#include <iostream>
#include <string>

#include "core/file_classify.h"
#include "core/lock_file.h"
#include "core/project_state.h"
#include "core/store_file.h"

namespace kestrove {
namespace {

void print_note(std::ostream& out, std::uint64_t milestone) {
  out << "NOTE: this project's saved-file storage has passed " << milestone
      << " GB. Open Storage & retention on the session page to review or adjust what's kept.\n";
  out.flush();
}

void print_record_warning(std::ostream& err, const std::string& message) {
  err << "WARNING: failed to record the storage milestone notice: " << message << "\n";
  err.flush();
}

}  // namespace

void check_storage_milestone(const ProjectPaths& paths, const ProjectConfig& loaded,
                             std::ostream& out, std::ostream& err) {
  auto total = sum_file_sizes(paths.objects_dir);
  if (!total.ok()) return;

  // Announces from the loaded copy when the fresh one can't be had; the
  // milestone then stays unrecorded and is announced again next time.
  auto announce_unrecorded = [&](const std::string& why) {
    if (auto m = storage_milestone_to_announce(total.value(), loaded.retention_policy)) {
      print_note(out, *m);
      print_record_warning(err, why);
    }
  };

  auto lock = acquire_lock(paths.ledger_file);
  if (!lock.ok()) {
    announce_unrecorded(ledger_lock_failure(std::move(lock).error(), paths.ledger_file).display());
    return;
  }
  auto text = read_store_text(paths.config_file);
  if (!text.ok()) {
    announce_unrecorded(CoreError::io(paths.config_file, std::move(text).error()).message());
    return;
  }
  auto fresh = deserialize_project_config(text.value(), paths.config_file);
  if (!fresh.ok()) {
    announce_unrecorded(fresh.error().message());
    return;
  }
  ProjectConfig config = std::move(fresh).value();
  auto milestone = storage_milestone_to_announce(total.value(), config.retention_policy);
  if (!milestone) return;
  print_note(out, *milestone);
  config.retention_policy.last_notified_milestone_gb = *milestone;
  if (auto w = write_project_config(paths.config_file, config); !w.ok()) {
    print_record_warning(err, w.error().message());
  }
  release_lock(std::move(lock).value());
}

void check_storage_milestone(const ProjectState& state) {
  check_storage_milestone(state.paths, state.config, std::cout, std::cerr);
}

}  // namespace kestrove
