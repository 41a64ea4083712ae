#pragma once
// "Back up your signing key": two passphrase fields, then a native save
// dialog for the file, then the key backup job.

#include <string>
#include <string_view>

#include "core/secret.h"
#include "dialogs/passphrase_field.h"

namespace kestrove::gui {

struct App;

struct BackupKeyDialog {
  bool backup_key_open = false;
  SecretBuffer backup_passphrase;
  SecretBuffer backup_passphrase_confirm;
  PassphraseFieldState passphrase_field;
  PassphraseFieldState confirm_field;
};

inline constexpr std::string_view kBackupKeyModalId = "##backup-key-dialog";
inline constexpr std::size_t kMinPassphraseCharacters = 12;

// At least 12 characters, counted as Unicode scalar values of the text as
// typed (no trimming).
bool passphrase_long_enough(const SecretBuffer& passphrase);
// Long enough, and the confirmation the same bytes.
bool backup_ready(const BackupKeyDialog& d);

// "{}-key-backup.json" from the session's display name: every character
// that is neither alphabetic nor numeric becomes "-", then the whole is
// lower-cased.
std::string suggested_backup_file_name(std::string_view display_name);

// The dialog, while its flag is set, for the session at `folder`. Closing it
// (backdrop, Escape, "Not now") empties both fields.
void draw_backup_key_dialog(App& app, const std::string& folder);

// Empties the fields and everything the toolkit kept of them.
void reset_backup_key_fields(BackupKeyDialog& d);

}  // namespace kestrove::gui
