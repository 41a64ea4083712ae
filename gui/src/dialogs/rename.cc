/*
 * Draws the dialog that renames a session and starts the rename job for its folder. The text field
 * edits the name held in the App directly, so the readiness test and the footer's Save read the
 * same string. Save trims that name, launches the job and asks the modal to close; the show
 * function then tells this close from a cancel by looking at the open flag.
 */
#include "dialogs/rename.h"

#include <filesystem>

#include "app/app.h"
#include "core/unicode_text.h"
#include "dialogs/dialog_state.h"
#include "jobs/session_list_jobs.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

bool rename_name_ready(const std::string& rename_text) { return !is_blank_text(rename_text); }

void rename_dialog_content(const Palette& p, std::string& rename_text) {
  caps_label(p, "Session name", tint(p.ink, 0.53f), 11);
  add_space(4);
  TextFieldOptions options;
  options.width = -1;
  text_field(p, "rename-field", rename_text, options);
}

void rename_dialog_footer(FooterRow& row, App& app, const std::string& folder) {
  const Palette& p = app.palette;
  PrimaryButton save;
  save.disabled_reason = "Enter a name first";
  const Response r = row.primary_button(p, "Save", save);
  if (row.confirmed(r, true)) {
    // Copied into a string of its own, because the job needs the name after the field's text may
    // have changed: "  Mix 2 " is sent as "Mix 2".
    std::string name(trim_white_space(app.rename.rename_text));
    DialogJobLaunch launch;
    launch.show_job_outcome = true;
    launch.job_kind = job_kind_byte(JobKind::Rename);
    launch_dialog_job(app, app.rename.rename_open, launch, [&](App& a) {
      start_job(a.job_slot, JobResultKind::ProjectRenamed, run_rename_project_job,
                std::filesystem::path(folder), std::move(name));
    });
    // This makes the modal report a close, but the open flag is down by then, so
    // show_rename_dialog returns false.
    row.request_close();
  }
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
}

bool show_rename_dialog(App& app, const std::string& folder) {
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kRenameModalId;
  s.width = 480;
  s.kicker = "Rename";
  s.kicker_color = p.accent;
  s.title = "Rename this session";
  s.busy = app.job_slot.holds_job();
  s.ready = rename_name_ready(app.rename.rename_text);
  const bool close = show_modal_dialog(
      s, p,
      [&] {
        dialog_body(p, s.busy, false, [&] { rename_dialog_content(p, app.rename.rename_text); });
      },
      [&](FooterRow& row) { rename_dialog_footer(row, app, folder); });
  // A confirmed dialog has closed itself and keeps its name.
  return close && app.rename.rename_open;
}

}  // namespace kestrove::gui
