#include "views/session_status_cache.h"

#include <memory>

#include "core/store_paths.h"

namespace kestrove::gui {

SessionFilesStamp session_files_stamp(const RegistryEntry& row) {
  SessionFilesStamp stamp;
  const std::filesystem::path folder(row.project_path);
  stamp.pointer = file_stamp(folder / kPointerFileName);
  // A work_id that can't name a store folder fails the check whatever the
  // files hold: the pointer file alone decides then.
  auto paths = project_paths(folder, row.work_id);
  if (paths.ok()) {
    stamp.store_dir = file_stamp(paths->store_dir);
    stamp.ledger = file_stamp(paths->ledger_file);
  }
  return stamp;
}

void SessionStatusCache::take_arrived() {
  for (auto it = batches_.begin(); it != batches_.end();) {
    std::optional<std::vector<Done>> done = it->task.try_take();
    if (!done) {
      ++it;
      continue;
    }
    for (Done& d : *done) {
      Row& row = rows_[d.key];
      row.check = std::move(d.check);
      row.stamp = d.stamp;
      row.generation = it->generation;
      ++checks_done_;
    }
    for (const Key& key : it->keys) rows_[key].checking = false;
    it = batches_.erase(it);
  }
}

const SessionCheck* SessionStatusCache::status(const RegistryEntry& row) {
  take_arrived();
  Row& cached = rows_[Key(row.work_id, row.project_path)];
  if (!cached.checking) {
    SessionFilesStamp now = session_files_stamp(row);
    if (!cached.check || cached.generation != generation_ || !(now == cached.stamp)) {
      cached.checking = true;  // also keeps a row listed twice from being noted twice
      wanted_.emplace_back(row, std::move(now));
    }
  }
  return cached.check ? &*cached.check : nullptr;
}

void SessionStatusCache::start_checks() {
  take_arrived();
  if (wanted_.empty()) return;
  Batch& batch = batches_.emplace_back();
  batch.generation = generation_;
  for (const auto& [row, stamp] : wanted_) batch.keys.emplace_back(row.work_id, row.project_path);
  auto work = std::make_shared<std::vector<std::pair<RegistryEntry, SessionFilesStamp>>>(
      std::move(wanted_));
  wanted_.clear();
  batch.task.start(
      [work] {
        std::vector<Done> out;
        out.reserve(work->size());
        for (const auto& [row, stamp] : *work) {
          out.push_back(Done{Key(row.work_id, row.project_path), stamp, check_session_folder(row)});
        }
        return out;
      },
      // A check that could not run leaves its rows as they were; they are
      // asked for again in the next frame.
      [] { return std::vector<Done>{}; });
}

}  // namespace kestrove::gui
