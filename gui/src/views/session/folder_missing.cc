/*
 * Draws what stands in for a session that is loading or whose folder can't be loaded, and starts
 * the re-link. The loading and not-in-list notes and the warning card only display; the two-button
 * section turns a click into action. Removing sets an open flag in App that the dialog code reads,
 * while re-linking goes through a folder picker to a background job. The picker's own failure is
 * reported through App's status line.
 */
#include "views/session/folder_missing.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "core/utf8.h"
#include "jobs/session_list_jobs.h"
#include "platform/file_dialogs.h"
#include "theme/widgets.h"
#include "views/session/job_notice.h"
#include "views/session/session_page.h"

namespace kestrove::gui {

namespace {

// The folder picker, then the re-link job for the chosen folder.
void point_to_new_location(App& app, const std::string& work_id, const std::string& folder) {
  // The result has two layers: it fails when no chooser could be shown, and its value is itself
  // optional, empty after a cancel.
  FileDialogResult chosen = file_dialogs().pick_folder(FileDialogRequest{});
  if (!chosen.ok()) {
    // No chooser could be shown: say so where the re-link's outcome would show.
    app.status = StatusLine{chosen.error().message, false, std::nullopt};
    app.status_from_session_job = false;
    return;
  }
  if (!chosen.value()) return;  // cancelled
  // The old outcome is cleared only once a folder is chosen, so a cancelled pick leaves the status
  // as it was.
  app.status.reset();
  app.status_from_session_job = false;
  app.job_kind = job_kind_byte(JobKind::Relink);
  start_job(app.job_slot, JobResultKind::ProjectRelinked, run_relink_project_job,
            std::move(*chosen.value()), work_id, folder);
  // The tag is the folder the page is showing, not the chosen one, which was moved into the job.
  app.job_slot.tag_session(folder);
}

}  // namespace

void session_loading_note(const Palette& p) {
  ImGui::Indent(26);
  label(kSessionLoadingText, font(TextStyle::Body), p.ink);
  ImGui::Unindent(26);
}

void folder_missing_notice(const Palette& p, const std::string& folder,
                           const std::string& failure) {
  NoticeCard card;
  card.accent = p.warn;
  card.icon = IconKind::Warning;
  card.title = kCantFindFolder;
  card.detail = fmt::format("{} \u2014 the drive may be unplugged", lossy_utf8(folder));
  card.hover = failure;
  job_status_notice(p, card);
}

void folder_moved_section(App& app, bool busy, const std::optional<std::string>& work_id,
                          const std::string& folder) {
  const Palette& p = app.palette;
  const bool enabled = !busy && work_id.has_value();
  ImGui::Indent(26);
  ImGui::BeginDisabled(!enabled);
  const Response relink = secondary_button(p, kPointToNewLocation);
  item_tooltip(
      "Choose the folder this session actually lives in now. Only works if it's genuinely the "
      "same session's history \u2014 a note of the move is added to the record.");
  ImGui::SameLine(0, 8);
  const Response remove = danger_button(p, kRemoveThisSession);
  item_tooltip(
      "Takes it off your list here. If its signed history still exists centrally, this doesn't "
      "delete it.");
  ImGui::EndDisabled();
  ImGui::Unindent(26);
  // Past this return work_id holds a value, which the dereference for the re-link depends on.
  if (!enabled) return;
  if (relink.clicked) point_to_new_location(app, *work_id, folder);
  if (remove.clicked) app.remove_session.remove_session_open = true;
}

void not_in_list_note(const Palette& p) {
  ImGui::Indent(26);
  label(kNotInListText, font(TextStyle::Small), tint(p.ink, 0.48f));
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
