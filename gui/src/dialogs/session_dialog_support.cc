#include "dialogs/session_dialog_support.h"

#include <variant>

#include "app/app.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "jobs/verification_jobs.h"

namespace kestrove::gui {

bool job_running(const App& app) { return app.job_slot.holds_job(); }

std::string session_name_of(const App& app, const std::string& folder) {
  if (const auto* state = std::get_if<ProjectState>(&app.session_state)) {
    return session_display_name(state->manifest.title, folder);
  }
  return session_display_name(std::nullopt, folder);
}

void close_stale_session_dialogs(App& app) {
  const struct {
    DialogKind kind;
    std::string_view modal_id;
  } dialogs[] = {
      {DialogKind::MoveMachine, kMoveMachineModalId},
      {DialogKind::StartNewKey, kStartNewKeyModalId},
      {DialogKind::BackupKey, kBackupKeyModalId},
      {DialogKind::RestoreKey, kRestoreKeyModalId},
      {DialogKind::TrimCopies, kTrimCopiesModalId},
      {DialogKind::StorageRetention, kStorageModalId},
      {DialogKind::EvidencePack, kEvidencePackModalId},
  };
  for (const auto& d : dialogs) {
    if (dialog_open_flag(app, d.kind) && dialog_went_stale(d.modal_id)) close_dialog(app, d.kind);
  }
}

void report_chooser_failure(App& app, const FileDialogError& error) {
  app.status = StatusLine{"The file chooser could not be opened.", false, error.message};
  app.status_from_session_job = true;
}

}  // namespace kestrove::gui
