/*
 * Gathers an optional label and a wipe choice in a dialog, and turns a confirmed press into a
 * background job. In each frame with the open flag set, the settings are filled from the app and
 * the shell gets two callbacks: the body edits the dialog's fields in place, and the footer reads
 * them from the same struct, which outlives the frame. A close request comes back as the shell's
 * return value and ends in close_dialog.
 */
#include "dialogs/move_machine.h"

#include <filesystem>

#include "app/app.h"
#include "core/unicode_text.h"
#include "dialogs/dialog_fields.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/new_machine_jobs.h"
#include "theme/fonts.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 520;

void move_machine_dialog_content(MoveMachineDialog& d, const Palette& p) {
  wrapped_label(
      "A new key is made for the other computer and the handover is written into the history, so "
      "anyone reading it later can see exactly where you moved. Everything signed before stays "
      "valid.",
      font(TextStyle::Body), tint(p.ink, 0.8f));
  add_space(16);
  field_caption(p, "Name this machine (optional)");
  add_space(4);
  text_field(p, "machine-label", d.machine_label, "Studio B iMac");
  add_space(12);
  tick_box(p, "wipe-old-key", "Wipe the old key from this computer's secure storage",
           d.wipe_old_key);
}

void move_machine_dialog_footer(App& app, FooterRow& row, const std::string& folder) {
  MoveMachineDialog& d = app.move_machine;
  const Palette& p = app.palette;
  PrimaryButton options;
  options.enabled = true;  // never drawn disabled; clicks do nothing while busy
  options.hover_text = "Creates and authorizes a new signing key for this project.";
  options.counts_once = true;
  const Response make = row.primary_button(p, "Make the switch", options);
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  if (!row.confirmed(make, true)) return;

  // The request is filled before the two resets below; the other way round the job would always
  // get no label and no wipe.
  NewMachineRequest job{std::filesystem::path(folder), device_label_of(d.machine_label),
                        d.wipe_old_key};
  d.machine_label.clear();
  d.wipe_old_key = false;
  // The callback refers to the local `job` and moves it out, so it has to run at most once, and
  // before this function returns.
  launch_dialog_job(
      app, d.move_machine_open, {false, true, job_kind_byte(JobKind::MoveMachine)}, [&job](App& a) {
        start_job(a.job_slot, JobResultKind::KeyRotated, run_new_device_job, std::move(job));
      });
}

}  // namespace

std::optional<std::string> device_label_of(const std::string& machine_label) {
  if (is_blank_text(machine_label)) return std::nullopt;
  return machine_label;
}

void draw_move_machine_dialog(App& app, const std::string& folder) {
  MoveMachineDialog& d = app.move_machine;
  if (!d.move_machine_open) return;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kMoveMachineModalId;
  s.width = kWidth;
  s.kicker = "Identity";
  s.kicker_color = tint(p.ink, 0.53f);
  s.title = "Move to a new machine";
  // Read once before anything is drawn, so a job started by the footer disables the body from the
  // next frame at the earliest.
  s.busy = job_running(app);
  const bool close = show_modal_dialog(
      s, p, [&] { dialog_body(p, s.busy, false, [&] { move_machine_dialog_content(d, p); }); },
      [&](FooterRow& row) { move_machine_dialog_footer(app, row, folder); });
  if (close) close_dialog(app, DialogKind::MoveMachine);
}

}  // namespace kestrove::gui
