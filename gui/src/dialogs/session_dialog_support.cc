#include "dialogs/session_dialog_support.h"

#include <variant>

#include "app/app.h"
#include "jobs/verification_jobs.h"

namespace kestrove::gui {

bool job_running(const App& app) { return app.job_slot.holds_job(); }

std::string session_name_of(const App& app, const std::string& folder) {
  if (const auto* state = std::get_if<ProjectState>(&app.session_state)) {
    return session_display_name(state->manifest.title, folder);
  }
  return session_display_name(std::nullopt, folder);
}

void report_chooser_failure(App& app, const FileDialogError& error) {
  app.status = StatusLine{"The file chooser could not be opened.", false, error.message};
  app.status_from_session_job = true;
}

}  // namespace kestrove::gui
