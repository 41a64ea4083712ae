/*
 * Warns that a ledger's end is missing and asks for confirmation before accepting it. The notice's
 * button sets accept_ledger_end_open, and while that is set the page calls the dialog. From there
 * the user either launches the accept job or cancels, in which case the return value tells the
 * caller to clear the flag. A job holding App's slot disables the button and marks the dialog
 * busy.
 */
#include "views/session/ledger_end.h"

#include <imgui.h>

#include <filesystem>

#include "app/app.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "jobs/ledger_end_job.h"
#include "theme/widgets.h"
#include "views/session/job_notice.h"

namespace kestrove::gui {

void ledger_end_notice(App& app, const SessionView& view) {
  if (!view.head_gap) return;
  const Palette& p = app.palette;
  NoticeCard card;
  card.accent = p.warn;
  card.icon = IconKind::Warning;
  card.title = "Entries are missing from the end of this history.";
  card.detail = "Signing is paused until you accept where it now ends.";
  card.hover = view.head_gap_text;
  job_status_notice(p, card);
  ImGui::Indent(26);
  // The accept job needs the same slot as the page's other jobs, so the dialog can't be opened
  // from here while one is held.
  ImGui::BeginDisabled(app.job_slot.holds_job());
  if (danger_button(p, kAcceptLedgerEndButton, "accept-ledger-end").clicked) {
    app.session_page.accept_ledger_end_open = true;
  }
  item_tooltip(view.head_gap_text);
  ImGui::EndDisabled();
  ImGui::Unindent(26);
}

bool show_accept_ledger_end_dialog(App& app, const SessionView* view, const std::string& folder) {
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kAcceptLedgerEndModalId;
  s.width = 520;
  s.kicker = "Missing entries";
  s.kicker_color = p.warn;
  s.title = "Accept where this history now ends?";
  s.accent_stroke = Stroke{1, tint(p.warn, 0.4f)};
  s.busy = app.job_slot.holds_job();
  // The dialog can be up with no session loaded (a null view) or with a view that has no gap;
  // `found` is then empty and the first paragraph is left out.
  const std::string found = view != nullptr && view->head_gap ? view->head_gap_text : std::string();
  // Set in the footer callback and read after the modal returns, to tell a confirmed close from a
  // cancelled one.
  bool confirmed = false;
  const bool close = show_modal_dialog(
      s, p,
      [&] {
        dialog_body(p, s.busy, false, [&] {
          if (!found.empty()) {
            wrapped_label(found + ".", font(TextStyle::Monospace), tint(p.ink, 0.7f));
            add_space(12);
          }
          wrapped_label(
              "Entries were taken off the end of this session's ledger after they were signed. "
              "Accepting records its last remaining entry as the end of the history, so you can "
              "sign again.",
              font(TextStyle::Body), tint(p.ink, 0.83f));
          add_space(10);
          wrapped_label(
              "The missing entries will no longer be expected: nothing will point out that they "
              "are gone, and they can't be brought back here. If you have a copy of the whole "
              "ledger, put it back instead.",
              font(TextStyle::Body), p.warn);
        });
      },
      [&](FooterRow& row) {
        const Response r = row.primary_button(p, "Accept and sign again");
        if (row.confirmed(r, false)) {
          confirmed = true;
          DialogJobLaunch launch;
          launch.show_job_outcome = true;
          // The launcher is given the open flag together with the job, so a confirmed close is not
          // also reported to the caller.
          launch_dialog_job(app, app.session_page.accept_ledger_end_open, launch, [&](App& a) {
            start_job(a.job_slot, JobResultKind::LedgerEndAccepted, run_accept_ledger_end_job,
                      std::filesystem::path(folder));
          });
          row.request_close();
        }
        if (row.secondary_button(p, "Cancel").clicked) row.request_close();
      });
  // Cancel gives true and the caller clears the flag; after a confirmation this is false even
  // though a close was requested.
  return close && !confirmed;
}

}  // namespace kestrove::gui
