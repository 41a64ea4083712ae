/*
 * Asks for a typed word before starting the job that deletes a session's history. The content
 * edits the confirmation text held in the app state, show_delete_history_dialog turns that text
 * into the shell's ready flag, and the footer launches the job once its button is confirmed. The
 * warning takes its wording from the take count, if there is one.
 */
#include "dialogs/delete_history.h"

#include <fmt/format.h>

#include <filesystem>

#include "app/app.h"
#include "core/unicode_text.h"
#include "dialogs/dialog_state.h"
#include "jobs/session_list_jobs.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

bool delete_confirmation_ready(const std::string& delete_confirm_text) {
  // Case matters and outer white space does not: " DELETE " passes, "delete" does not.
  return trim_white_space(delete_confirm_text) == "DELETE";
}

std::string delete_history_text(const std::optional<std::uint64_t>& take_count) {
  constexpr const char* kText =
      "This deletes {} signed take{} and the whole chain behind them. Your audio and project "
      "files are not touched \u2014 but the proof of when you made them is gone for good, and it "
      "can't be rebuilt after the fact.";
  // The two placeholders are filled to read "the signed take history"; with a count they give "1
  // signed take" or "0 signed takes".
  if (!take_count) return fmt::format(kText, "the", " history");
  return fmt::format(kText, *take_count, *take_count == 1 ? "" : "s");
}

void delete_history_dialog_content(const Palette& p, const std::optional<std::uint64_t>& take_count,
                                   std::string& delete_confirm_text) {
  wrapped_label(delete_history_text(take_count), font(TextStyle::Body), tint(p.ink, 0.83f));
  add_space(16);
  caps_label(p, "Type DELETE to confirm", tint(p.ink, 0.53f), 11);
  add_space(4);
  TextFieldOptions options;
  options.hint = "DELETE";
  options.font = font(TextStyle::Monospace);
  text_field(p, "delete-confirm-field", delete_confirm_text, options);
}

void delete_history_dialog_footer(FooterRow& row, App& app, const std::string& folder) {
  const Palette& p = app.palette;
  PrimaryButton button;
  button.hover_text =
      "Removes the saved history, the signing key(s), and this folder's link to them.";
  const Response r = row.primary_button(p, "Delete the history", button);
  if (row.confirmed(r, true)) {
    // Emptied on confirmation, so the word has to be typed again for another deletion.
    app.delete_history.delete_confirm_text.clear();
    DialogJobLaunch launch;
    launch.show_job_outcome = true;
    launch.job_kind = job_kind_byte(JobKind::StopTracking);
    launch_dialog_job(app, app.delete_history.delete_history_open, launch, [&](App& a) {
      start_job(a.job_slot, JobResultKind::ProjectDeleted, run_delete_project_job,
                std::filesystem::path(folder));
    });
    row.request_close();
  }
  if (row.secondary_button(p, "Keep it").clicked) row.request_close();
}

bool show_delete_history_dialog(App& app, const std::string& folder,
                                const std::string& display_name,
                                const std::optional<std::uint64_t>& take_count) {
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kDeleteHistoryModalId;
  s.width = 520;
  s.kicker = "Cannot be undone";
  s.kicker_color = p.warn;
  s.title = "Stop tracking " + display_name;
  s.accent_stroke = Stroke{1, tint(p.warn, 0.4f)};
  s.busy = app.job_slot.holds_job();
  // Uses the text as it stood before this frame's field is drawn, so the last letter typed takes
  // effect one frame later.
  s.ready = delete_confirmation_ready(app.delete_history.delete_confirm_text);
  const bool close = show_modal_dialog(
      s, p,
      [&] {
        dialog_body(p, s.busy, false, [&] {
          delete_history_dialog_content(p, take_count, app.delete_history.delete_confirm_text);
        });
      },
      [&](FooterRow& row) { delete_history_dialog_footer(row, app, folder); });
  // The footer hands this flag to launch_dialog_job on confirmation, so it is read after the modal
  // and a close request counts only while it is still set.
  return close && app.delete_history.delete_history_open;
}

}  // namespace kestrove::gui
