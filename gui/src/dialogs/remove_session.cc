/*
 * Draws the dialog that takes a session off the app's list and starts the job that does it. The
 * show function builds the modal's settings afresh on each call and passes it two callbacks: a
 * body of plain text and a footer whose buttons act on the App. The settings and the footer depend
 * on the same `work_id`: without one the dialog isn't ready and no job starts.
 */
#include "dialogs/remove_session.h"

#include "app/app.h"
#include "dialogs/dialog_state.h"
#include "jobs/session_list_jobs.h"

namespace kestrove::gui {

void remove_session_dialog_body(const Palette& p) {
  wrapped_label(
      "This only takes the session off the list in this app. If its signed history still exists "
      "centrally, nothing about it is deleted or changed \u2014 you could re-link it later by "
      "pointing this app at its folder again.",
      font(TextStyle::Body), tint(p.ink, 0.83f));
}

void remove_session_dialog_footer(FooterRow& row, App& app,
                                  const std::optional<std::string>& work_id) {
  const Palette& p = app.palette;
  ImGui::BeginDisabled(!row.may_press());
  const Response r = row.danger_button(p, "Remove");
  ImGui::EndDisabled();
  // The id is tested here because the lambda below dereferences it; a confirmed press without one
  // does nothing.
  if (row.confirmed(r, false) && work_id) {
    DialogJobLaunch launch;
    // The dialog stays up while the slot holds the job, so an error can still appear inside it
    // through `s.error`.
    launch.keep_open = true;
    launch.show_job_outcome = false;
    launch.job_kind = job_kind_byte(JobKind::RemoveFromList);
    launch_dialog_job(app, app.remove_session.remove_session_open, launch, [&](App& a) {
      start_job(a.job_slot, JobResultKind::ProjectUntracked, run_untrack_project_job, *work_id);
    });
  }
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
}

bool show_remove_session_dialog(App& app, const std::optional<std::string>& work_id) {
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kRemoveSessionModalId;
  s.width = 480;
  s.kicker = "Local list only";
  s.kicker_color = tint(p.ink, 0.53f);
  s.title = "Remove this session";
  s.busy = app.job_slot.holds_job();
  s.ready = work_id.has_value();
  s.error = dialog_job_error(app, DialogKind::RemoveSession);
  return show_modal_dialog(
      s, p, [&] { remove_session_dialog_body(p); },
      [&](FooterRow& row) { remove_session_dialog_footer(row, app, work_id); });
}

}  // namespace kestrove::gui
