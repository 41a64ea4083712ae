/*
 * Lets the user pick a backup file and type its passphrase, then starts the job that restores the
 * key. The content callback fills the dialog's state in the App, restore_ready judges that state,
 * and the footer turns it into a job request. The passphrase has a shorter life than the path: it
 * is wiped once the request holds its own copy, while the path stays until the fields are reset.
 */
#include "dialogs/restore_key.h"

#include <algorithm>

#include "app/app.h"
#include "core/utf8.h"
#include "dialogs/dialog_fields.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/key_restore_jobs.h"
#include "platform/file_dialogs.h"
#include "theme/fonts.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 520;

void choose_backup_file_row(App& app, const Palette& p) {
  RestoreKeyDialog& d = app.restore_key;
  // The group makes the button and the file name count as one item for the layout that follows.
  ImGui::BeginGroup();
  if (secondary_button(p, "Choose file\u2026").clicked) {
    FileDialogRequest request;
    request.title = "Choose a key backup file";
    request.start_folder = dialog_start_folder();
    request.filters.push_back(FileTypeFilter{"Key backup", {"json"}});
    FileDialogResult chosen = file_dialogs().open_file(request);
    if (!chosen.ok()) {
      report_chooser_failure(app, chosen.error());
    } else if (chosen.value()) {
      // A successful result can still hold no path; the earlier choice then stays as it was.
      d.restore_backup_path = std::move(*chosen.value());
    }
  }
  // Read before the name is drawn, since these calls describe the last item submitted.
  const ImVec2 button_min = ImGui::GetItemRectMin();
  const ImVec2 button_max = ImGui::GetItemRectMax();
  const std::string name = d.restore_backup_path
                               ? lossy_utf8(d.restore_backup_path->filename().native())
                               : std::string("No file chosen");
  const FontRef f = font(TextStyle::Body);
  // SameLine comes first so that the cursor's x is already right of the button and only y needs
  // replacing. For a button from y 100 to 130 and a font of size 16, the text starts at 115 - 8 =
  // 107.
  ImGui::SameLine();
  // Centred on the button's height.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, (button_min.y + button_max.y) / 2 - f.size / 2));
  // Cut to the dialog's width; hovering a cut name shows it whole.
  cut_label(name, f, tint(p.ink, std::min(p.text_3 + 0.08f, 1.0f)),
            ImGui::GetContentRegionAvail().x);
  ImGui::EndGroup();
}

void restore_key_dialog_content(App& app, const Palette& p) {
  RestoreKeyDialog& d = app.restore_key;
  wrapped_label(
      "Pick the encrypted file from \u201cBack up my key\u201d and enter its passphrase. This "
      "brings back the exact same key \u2014 nothing new is added to the history, because nothing "
      "about your identity actually changed.",
      font(TextStyle::Body), tint(p.ink, 0.8f));
  add_space(16);
  field_caption(p, "Backup file");
  add_space(4);
  choose_backup_file_row(app, p);
  add_space(10);
  field_caption(p, "Passphrase");
  add_space(4);
  passphrase_field(p, "restore-passphrase", d.restore_passphrase, d.passphrase_field, "");
}

void restore_key_dialog_footer(App& app, FooterRow& row, const std::string& folder) {
  RestoreKeyDialog& d = app.restore_key;
  const Palette& p = app.palette;
  PrimaryButton options;
  options.hover_text = "Puts this key back into this computer's secure storage.";
  const Response restore = row.primary_button(p, "Restore", options);
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  if (!row.confirmed(restore, true) || !d.restore_backup_path) return;

  // The request must take its copy of the passphrase before the field is wiped below. The path is
  // copied too, so the dialog keeps its own.
  KeyFileRequest job{std::filesystem::path(folder), *d.restore_backup_path,
                     d.restore_passphrase.copy()};
  // The passphrase goes with the job alone; the chosen file stays, so that
  // after a wrong passphrase only that needs typing again.
  clear_restore_passphrase(d);
  launch_dialog_job(
      app, d.restore_key_open, {true, true, job_kind_byte(JobKind::RestoreKey)}, [&job](App& a) {
        // `job` is captured by reference and moved from here, so the lambda can hand it over just
        // once and must run before this function returns.
        start_job(a.job_slot, JobResultKind::KeyRestored, run_restore_key_job, std::move(job));
      });
}

}  // namespace

bool restore_ready(const RestoreKeyDialog& d) {
  return d.restore_backup_path.has_value() && !d.restore_passphrase.empty();
}

void clear_restore_passphrase(RestoreKeyDialog& d) {
  // Three places are cleared: the dialog's own buffer, the note that a character was refused, and
  // the toolkit's editing copies. The last call ends editing in whichever text field is active,
  // not just in this one.
  wipe_secret(d.restore_passphrase);
  d.passphrase_field = {};
  wipe_text_edit_state();
}

void reset_restore_key_fields(RestoreKeyDialog& d) {
  d.restore_backup_path.reset();
  clear_restore_passphrase(d);
}

void draw_restore_key_dialog(App& app, const std::string& folder) {
  RestoreKeyDialog& d = app.restore_key;
  if (!d.restore_key_open) return;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kRestoreKeyModalId;
  s.width = kWidth;
  s.kicker = "Identity";
  s.kicker_color = tint(p.ink, 0.53f);
  s.title = "Restore from backup";
  s.busy = job_running(app);
  s.ready = restore_ready(d);
  s.error = dialog_job_error(app, DialogKind::RestoreKey);
  const bool close = show_modal_dialog(
      s, p, [&] { dialog_body(p, s.busy, true, [&] { restore_key_dialog_content(app, p); }); },
      [&](FooterRow& row) { restore_key_dialog_footer(app, row, folder); });
  if (close) close_dialog(app, DialogKind::RestoreKey);
}

}  // namespace kestrove::gui
