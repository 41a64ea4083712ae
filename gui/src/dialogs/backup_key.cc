/*
 * Collects a passphrase twice, asks for a destination and starts the job that exports the key
 * backup. The content edits the two secret buffers, backup_ready compares them, and the footer
 * takes a confirmed click through the save dialog to the job. The passphrase is copied into the
 * job request first and the fields are wiped after that, before the launch. Helpers measure the
 * passphrase and derive a file name from the session's display name.
 */
#include "dialogs/backup_key.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <filesystem>

#include "app/app.h"
#include "app/job_results.h"
#include "core/utf8.h"
#include "dialogs/dialog_fields.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/key_backup_job.h"
#include "platform/file_dialogs.h"
#include "theme/fonts.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 520;

void backup_key_dialog_content(BackupKeyDialog& d, const Palette& p) {
  wrapped_label(
      "One encrypted file, protected by a passphrase. Keep it somewhere that isn't this computer "
      "\u2014 a password manager, a safe, another drive. With it you can keep signing from any "
      "machine. Without it, a dead disk means starting over with a visible break in your history.",
      font(TextStyle::Body), tint(p.ink, 0.8f));
  add_space(16);
  field_caption(p, "Passphrase");
  add_space(4);
  passphrase_field(p, "backup-passphrase", d.backup_passphrase, d.passphrase_field,
                   "At least 12 characters");
  add_space(10);
  field_caption(p, "Confirm passphrase");
  add_space(4);
  passphrase_field(p, "backup-passphrase-confirm", d.backup_passphrase_confirm, d.confirm_field,
                   "Type it again");
  add_space(12);
  wrapped_label(
      "We can't recover this passphrase for you. That's the same reason nobody else can sign as "
      "you.",
      font(TextStyle::Body), tint(p.ink, std::min(p.text_3 + 0.08f, 1.0f)));
}

void backup_key_dialog_footer(App& app, FooterRow& row, const std::string& folder) {
  BackupKeyDialog& d = app.backup_key;
  const Palette& p = app.palette;
  PrimaryButton options;
  // Names the first condition that fails: five characters bring up the length message, twelve that
  // differ from the confirmation bring up the matching one.
  options.disabled_reason = passphrase_long_enough(d.backup_passphrase)
                                ? "Enter a matching passphrase first"
                                : "Use at least 12 characters";
  options.counts_once = true;
  const Response save = row.primary_button(p, "Save backup\u2026", options);
  if (row.secondary_button(p, "Not now").clicked) row.request_close();
  // Both buttons are drawn above this return, so "Not now" is there in frames without a confirmed
  // save.
  if (!row.confirmed(save, true)) return;

  FileDialogRequest request;
  request.title = "Choose where to save your key backup";
  request.start_folder = dialog_start_folder();
  request.suggested_name = suggested_backup_file_name(session_name_for(app, folder));
  FileDialogResult chosen = file_dialogs().save_file(request);
  // A chooser that failed is an error to report, while a successful result without a path means
  // the user cancelled. Both returns come before the fields are reset here.
  if (!chosen.ok()) {
    report_chooser_failure(app, DialogKind::BackupKey, chosen.error());
    return;
  }
  if (!chosen.value()) return;  // cancelled: the fields stay as they are

  // The copy has to be taken before reset_backup_key_fields wipes the original.
  KeyFileRequest job{std::filesystem::path(folder), std::move(*chosen.value()),
                     d.backup_passphrase.copy()};
  d.backup_key_open = false;
  reset_backup_key_fields(d);
  launch_dialog_job(app, d.backup_key_open, {false, true, job_kind_byte(JobKind::BackupKey)},
                    [&job](App& a) {
                      start_job(a.job_slot, JobResultKind::KeyBackupSaved,
                                run_export_key_backup_job, std::move(job));
                    });
}

}  // namespace

bool passphrase_long_enough(const SecretBuffer& passphrase) {
  // Counts characters, not bytes: six two-byte letters fill 12 bytes but count as 6, which is too
  // short.
  return scalar_count(passphrase.view()) >= kMinPassphraseCharacters;
}

// Compares bytes without Unicode normalisation, so an accented letter typed as one code point does
// not match the same letter typed as a base and a combining mark.
bool backup_ready(const BackupKeyDialog& d) {
  return passphrase_long_enough(d.backup_passphrase) && !d.backup_passphrase.empty() &&
         d.backup_passphrase.size() == d.backup_passphrase_confirm.size() &&
         d.backup_passphrase.equals(d.backup_passphrase_confirm.view());
}

// "Night Set #2" becomes "Night-Set--2", then "night-set--2-key-backup.json". Neighbouring
// replacements are not merged, and an empty name gives "-key-backup.json".
std::string suggested_backup_file_name(std::string_view display_name) {
  std::string replaced;
  for (std::size_t i = 0; i < display_name.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(display_name, i, &cp);
    // Stepping one byte keeps the loop moving and gives one "-" for each byte that can't be
    // decoded.
    if (n == 0) {  // not UTF-8: neither a letter nor a digit
      replaced += '-';
      ++i;
      continue;
    }
    const auto c = static_cast<UChar32>(cp);
    const int8_t type = u_charType(c);
    // Wider than the decimal digits: signs such as ½ and Roman numeral characters are kept too.
    const bool numeric =
        type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || numeric) {
      replaced.append(display_name.substr(i, n));
    } else {
      replaced += '-';
    }
    i += n;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(replaced.data(), static_cast<int32_t>(replaced.size())));
  // The root locale gives the same name on every machine; under Turkish rules "I" would become a
  // dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string lowered;
  u.toUTF8String(lowered);
  return lowered + "-key-backup.json";
}

void reset_backup_key_fields(BackupKeyDialog& d) {
  wipe_secret(d.backup_passphrase);
  wipe_secret(d.backup_passphrase_confirm);
  d.passphrase_field = {};
  d.confirm_field = {};
  wipe_text_edit_state();
}

void draw_backup_key_dialog(App& app, const std::string& folder) {
  BackupKeyDialog& d = app.backup_key;
  if (!d.backup_key_open) return;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kBackupKeyModalId;
  s.width = kWidth;
  s.kicker = "Identity";
  s.kicker_color = tint(p.ink, 0.53f);
  s.title = "Back up your signing key";
  s.busy = job_running(app);
  // Worked out before the fields are drawn, so an edit made in this frame counts from the next
  // one.
  s.ready = backup_ready(d);
  s.error = dialog_job_error(app, DialogKind::BackupKey);
  const bool close = show_modal_dialog(
      s, p, [&] { dialog_body(p, s.busy, false, [&] { backup_key_dialog_content(d, p); }); },
      [&](FooterRow& row) { backup_key_dialog_footer(app, row, folder); });
  if (close) close_dialog(app, DialogKind::BackupKey);
}

}  // namespace kestrove::gui
