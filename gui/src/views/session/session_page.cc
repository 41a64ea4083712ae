/*
 * Picks what a session's page shows from the variant in app.session_state: a loading note, the
 * page for a failed load, or the loaded page. The loaded page draws from a SessionView cached in
 * app.session_page, which current_session_view rebuilds when it no longer matches the state.
 * Dialogs of other sessions are closed before anything is drawn, and this session's dialogs come
 * last in all three cases.
 */
#include "views/session/session_page.h"

#include <imgui.h>

#include "app/app.h"
#include "dialogs/session_dialog_support.h"
#include "theme/ui.h"
#include "views/session/folder_missing.h"
#include "views/session/job_notice.h"
#include "views/session/ledger_end.h"
#include "views/session/session_dialogs.h"
#include "views/session/session_header.h"
#include "views/session/session_history.h"

namespace kestrove::gui {

namespace {

void show_folder_missing(App& app, const std::string& folder, const std::string& failure) {
  const Palette& p = app.palette;
  const bool busy = app.job_slot.holds_job();
  // The registry as last read; until the first read arrives the folder is
  // neither found nor called unlisted.
  const std::vector<RegistryEntry>* rows = app.registered_sessions.sessions();
  std::optional<std::string> work_id;
  if (rows != nullptr) work_id = find_registered_session(*rows, folder);
  add_space(20);
  missing_session_header(p, folder);
  add_space(16);
  folder_missing_notice(p, folder, failure);
  add_space(16);
  // work_id is empty both before the registry is read and when the folder is not listed; only the
  // check below tells the two apart.
  folder_moved_section(app, busy, work_id, folder);
  if (rows != nullptr && !work_id) {
    add_space(10);
    not_in_list_note(p);
  }
}

void show_loaded(App& app, const std::string& folder, const ProjectState& state) {
  // Never null here, because show_session_page comes this way only when the state holds a
  // ProjectState.
  SessionView& view = *current_session_view(app, folder);
  add_space(20);
  session_header(app, view, state, folder, app.job_slot.holds_job());
  // Only this session's job and status show here: another session's check
  // or outcome is not this one's.
  const bool status_here = app.status_from_session_job &&
                           (!app.status || !app.status->session || *app.status->session == folder);
  const std::optional<NoticeCard> notice =
      decide_job_notice(app.palette, session_job_running(app, folder), app.job_kind, status_here,
                        app.status, app.finished_job_kind);
  if (notice) {
    add_space(16);
    job_status_notice(app.palette, *notice);
  }
  if (view.head_gap) {
    add_space(notice ? 8 : 16);
    ledger_end_notice(app, view);
  }
  // The history scrolls below the header and the notice.
  ImGui::BeginChild("##session-history");
  // EndChild has to follow BeginChild whatever that returned, so the result is not checked.
  show_session_history(app, view, state, folder);
  ImGui::EndChild();
}

}  // namespace

std::optional<std::string> find_registered_session(const std::vector<RegistryEntry>& rows,
                                                   std::string_view folder) {
  for (const RegistryEntry& row : rows) {
    if (row.project_path == folder) return row.work_id;
  }
  return std::nullopt;
}

// A job without a session belongs to no page, so this can be false while holds_job() is true.
bool session_job_running(const App& app, const std::string& folder) {
  const std::string* session = app.job_slot.current_session();
  return session != nullptr && *session == folder;
}

SessionView* current_session_view(App& app, const std::string& folder) {
  const auto* state = std::get_if<ProjectState>(&app.session_state);
  std::optional<SessionView>& view = app.session_page.view;
  if (state == nullptr) {
    // The view keeps a pointer to the state it was built from, so it must not outlive it.
    view.reset();
    return nullptr;
  }
  // Rows refer to ledger entries by index, so a changed entry count also forces a rebuild, even
  // under the same generation.
  if (!view || view->generation != app.session_generation || view->folder != folder ||
      view->source != state || view->source_entries != state->ledger.entries.size()) {
    // Read before the old view is replaced, so a reload of the same folder keeps the file list
    // unfolded; another folder starts folded.
    const bool all_shown = view && view->folder == folder && view->all_covered_files_shown;
    view = build_session_view(*state, folder, app.session_generation);
    view->all_covered_files_shown = all_shown;
  }
  return &*view;
}

void show_session_page(App& app, const std::string& folder) {
  // A dialog opened on another session (a job moved the page here) closes.
  close_other_sessions_dialogs(app, folder);
  if (std::holds_alternative<SessionNotLoaded>(app.session_state)) {
    add_space(20);
    session_loading_note(app.palette);
  } else if (const auto* failed = std::get_if<SessionLoadFailed>(&app.session_state)) {
    // Copied because the callee gets the whole App, and replacing session_state would destroy the
    // original message.
    const std::string failure = failed->message;
    show_folder_missing(app, folder, failure);
  } else {
    show_loaded(app, folder, std::get<ProjectState>(app.session_state));
  }
  draw_session_dialogs(app, folder);
}

}  // namespace kestrove::gui
