#pragma once
// The open flags and inputs of the eleven dialogs the session page hosts. The
// App holds one of each; a dialog is shown while its flag is set, and closing
// it without a job resets the inputs its close resets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/secret.h"

namespace kestrove::gui {

struct DeleteHistoryDialog {
  bool delete_history_open = false;
  std::string delete_confirm_text;  // must read "DELETE", trimmed
};

struct MoveMachineDialog {
  bool move_machine_open = false;
  std::string machine_label;  // "Name this machine (optional)"
  bool wipe_old_key = false;
};

struct StartNewKeyDialog {
  bool start_new_key_open = false;
  std::string new_identity_name;
};

struct BackupKeyDialog {
  bool backup_key_open = false;
  SecretBuffer backup_passphrase;
  SecretBuffer backup_passphrase_confirm;
};

struct RestoreKeyDialog {
  bool restore_key_open = false;
  std::optional<std::filesystem::path> restore_backup_path;
  SecretBuffer restore_passphrase;
};

struct RenameDialog {
  bool rename_open = false;
  std::string rename_text;
};

// "Include this audio too?": the audio files changed since the last take,
// one tick each, and the take's description held while the dialog is open.
struct AudioConfirmDialog {
  bool audio_confirm_open = false;
  std::vector<std::filesystem::path> changed_audio_files;
  std::vector<bool> audio_file_checked;
  std::optional<std::string> pending_take_description;
};

struct RemoveSessionDialog {
  bool remove_session_open = false;
};

// Storage & retention. The report itself is the App's `storage_report`.
struct StorageDialog {
  bool storage_dialog_open = false;
  bool storage_keep_copies = false;
  std::string storage_purge_days_text;
  std::string storage_keep_latest_text;
};

struct TrimCopiesDialog {
  bool trim_copies_open = false;
};

struct EvidencePackDialog {
  bool evidence_pack_open = false;
  std::optional<std::string> selected_checkpoint;  // absent: the newest entry
  bool pack_include_project_file = true;
  bool pack_include_audio = true;
  bool pack_include_verify_txt = true;
};

}  // namespace kestrove::gui
