#include "core/session_check.h"

#include <sys/stat.h>

#include "core/file_classify.h"
#include "core/ledger.h"
#include "core/pointer_file.h"
#include "core/store_paths.h"
#include "core/utf8.h"

namespace kestrove {

std::optional<std::string> last_daw_name(const std::vector<LedgerEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->daw_context && it->daw_context->daw_name) return *it->daw_context->daw_name;
  }
  return std::nullopt;
}

std::variant<SessionFolderStatus, std::string> check_session_folder(const RegistryEntry& entry) {
  const std::filesystem::path folder(entry.project_path);
  if (!has_pointer_file(folder)) {
    return "no " + std::string(kPointerFileName) +
           " pointer file found at this path (folder moved, renamed, or de-init'd by hand)";
  }
  auto pointer = read_pointer_file(folder / kPointerFileName);
  if (!pointer.ok()) return "pointer file unreadable: " + pointer.error().display();
  if (pointer->work_id != entry.work_id) {
    return "the pointer at this path now links to a different project (work_id " +
           short_text(pointer->work_id) + ", expected " + short_text(entry.work_id) + ")";
  }
  auto paths = project_paths(folder, entry.work_id);
  if (!paths.ok()) return "could not resolve central store location: " + paths.error().display();
  struct stat st;
  if (::stat(paths->store_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "central store missing at " + path_text(paths->store_dir);
  }

  SessionFolderStatus status;
  auto bytes = sum_file_sizes(paths->objects_dir);
  if (bytes.ok()) status.saved_copies_bytes = bytes.value();
  auto ledger = read_ledger(paths->ledger_file);
  if (!ledger.ok()) return status;
  const std::vector<LedgerEntry>& entries = ledger->entries;
  status.take_count = entries.size();
  if (!entries.empty()) status.last_timestamp = entries.back().timestamp_local;
  status.last_daw_name = last_daw_name(entries);
  return status;
}

}  // namespace kestrove
