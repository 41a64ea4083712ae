#include "views/session_page.h"

#include "app/app.h"
#include "jobs/verification_jobs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

// While a job runs, that it runs; once its result is in and belongs here,
// the result.
void job_status_notice(App& app) {
  const Palette& p = app.palette;
  if (app.job_slot.holds_job()) {
    label("Working\u2026", font(TextStyle::Body), tint(p.ink, 0.58f));
    return;
  }
  if (!app.status_from_session_job || !app.status) return;
  const StatusLine& status = *app.status;
  wrapped_label(status.message, font(TextStyle::Button), status.success ? p.accent : p.warn);
  if (status.detail) item_tooltip(*status.detail);
}

}  // namespace

// For now the session's name, folder and job notice; the header's actions,
// the signing panel, the cards and the history come later.
void show_session_page(App& app, const std::string& folder) {
  const Palette& p = app.palette;
  ImGui::Indent(26);
  add_space(20);
  if (std::holds_alternative<SessionNotLoaded>(app.session_state)) {
    label(kSessionLoadingText, font(TextStyle::Body), tint(p.ink, 0.58f));
  } else if (const auto* failed = std::get_if<SessionLoadFailed>(&app.session_state)) {
    label("This session's folder can't be opened", font(TextStyle::Title), p.ink);
    add_space(8);
    wrapped_label(failed->message, font(TextStyle::Body), tint(p.ink, 0.63f));
  } else {
    const auto& state = std::get<ProjectState>(app.session_state);
    label(session_display_name(state.manifest.title, folder), font(TextStyle::Title), p.ink);
    label(folder, font(TextStyle::Small), tint(p.ink, 0.58f));
    add_space(12);
    job_status_notice(app);
  }
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
