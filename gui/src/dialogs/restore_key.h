#pragma once
// "Restore from backup": a backup file picked with the native open dialog,
// its passphrase, then the key restore job.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret.h"
#include "dialogs/passphrase_field.h"

namespace kestrove::gui {

struct App;

struct RestoreKeyDialog {
  bool restore_key_open = false;
  std::optional<std::filesystem::path> restore_backup_path;
  SecretBuffer restore_passphrase;
  PassphraseFieldState passphrase_field;
};

inline constexpr std::string_view kRestoreKeyModalId = "##restore-key-dialog";

// A file is chosen and the passphrase is not empty (not trimmed).
bool restore_ready(const RestoreKeyDialog& d);

// The dialog, while its flag is set, for the session at `folder`. Closing it
// (backdrop, Escape, "Cancel") forgets the file and empties the passphrase.
// "Restore" hands the passphrase to the job and empties the field; the
// dialog stays open, busy, with the chosen file until the job reports: a
// restored key closes it, a failure shows inside it.
void draw_restore_key_dialog(App& app, const std::string& folder);

// Empties the passphrase and everything the toolkit kept of it.
void clear_restore_passphrase(RestoreKeyDialog& d);
// Forgets the file and empties the passphrase.
void reset_restore_key_fields(RestoreKeyDialog& d);

}  // namespace kestrove::gui
