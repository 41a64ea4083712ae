#pragma once
// The open flags and inputs of the eleven dialogs the session page hosts. The
// App holds one of each; a dialog is shown while its flag is set, and closing
// it without a job resets the inputs its close resets. The key, storage and
// evidence dialogs keep theirs beside the code that draws them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/file_classify.h"
#include "dialogs/backup_key.h"
#include "dialogs/evidence_pack.h"
#include "dialogs/move_machine.h"
#include "dialogs/restore_key.h"
#include "dialogs/start_new_key.h"
#include "dialogs/storage_retention.h"
#include "dialogs/trim_copies.h"

namespace kestrove::gui {

struct DeleteHistoryDialog {
  bool delete_history_open = false;
  std::string delete_confirm_text;  // must read "DELETE", trimmed
};

struct RenameDialog {
  bool rename_open = false;
  std::string rename_text;
};

// "Include this audio too?": the audio files changed since the last take,
// one tick each, and a copy of the take's description held while the dialog
// is open.
struct AudioConfirmDialog {
  bool audio_confirm_open = false;
  std::vector<std::filesystem::path> changed_audio_files;
  std::vector<bool> audio_file_checked;
  std::optional<std::string> pending_take_description;
  // What the look for changed audio could not read: named by the take.
  std::vector<UnreadablePath> unreadable_audio;
};

struct RemoveSessionDialog {
  bool remove_session_open = false;
};

}  // namespace kestrove::gui
