/*
 * Keeps the session page's dialogs from outliving the page or the session they were opened for,
 * and reports native file choosers that failed to open. One table pairs the dialogs with their
 * modal ids; both closing functions walk it, and the failure report searches it to choose where
 * the status shows. is_open and close hide from those loops the entry that is just a flag on the
 * page. The folder stored in the session page tells whose dialogs are open.
 */
#include "dialogs/session_dialog_support.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <variant>

#include "app/app.h"
#include "dialogs/audio_confirm.h"
#include "dialogs/delete_history.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/remove_session.h"
#include "dialogs/rename.h"
#include "jobs/verification_jobs.h"
#include "views/session/ledger_end.h"

namespace kestrove::gui {

bool job_running(const App& app) { return app.job_slot.holds_job(); }

namespace {

// The session page's dialogs and the modal each is drawn under. The
// confirmation of where a cut-short ledger now ends is the page's own and
// has no DialogKind.
struct SessionDialog {
  std::optional<DialogKind> kind;
  std::string_view modal_id;
};

// A session page dialog left out of this table would not be closed by either function below, and
// its chooser failures would be shown as if it belonged to another place.
constexpr SessionDialog kSessionDialogs[] = {
    {DialogKind::DeleteHistory, kDeleteHistoryModalId},
    {DialogKind::MoveMachine, kMoveMachineModalId},
    {DialogKind::StartNewKey, kStartNewKeyModalId},
    {DialogKind::BackupKey, kBackupKeyModalId},
    {DialogKind::RestoreKey, kRestoreKeyModalId},
    {DialogKind::Rename, kRenameModalId},
    {DialogKind::AudioConfirm, kAudioConfirmModalId},
    {DialogKind::RemoveSession, kRemoveSessionModalId},
    {DialogKind::TrimCopies, kTrimCopiesModalId},
    {DialogKind::StorageRetention, kStorageModalId},
    {DialogKind::EvidencePack, kEvidencePackModalId},
    {std::nullopt, kAcceptLedgerEndModalId},
};

bool is_open(App& app, const SessionDialog& d) {
  return d.kind ? dialog_open_flag(app, *d.kind) : app.session_page.accept_ledger_end_open;
}

void close(App& app, const SessionDialog& d) {
  if (d.kind) {
    close_dialog(app, *d.kind);
  } else {
    app.session_page.accept_ledger_end_open = false;
  }
}

}  // namespace

void close_stale_session_dialogs(App& app) {
  for (const SessionDialog& d : kSessionDialogs) {
    if (is_open(app, d) && dialog_went_stale(d.modal_id)) close(app, d);
  }
}

void close_other_sessions_dialogs(App& app, const std::string& folder) {
  std::optional<std::string>& owner = app.session_page.dialogs_folder;
  // With no owner yet, nothing is closed and the folder is just noted. A call with the same folder
  // leaves open dialogs alone.
  if (owner && *owner != folder) {
    for (const SessionDialog& d : kSessionDialogs) {
      if (is_open(app, d)) close(app, d);
    }
  }
  owner = folder;
}

void report_chooser_failure(App& app, std::optional<DialogKind> dialog,
                            const FileDialogError& error) {
  // The test of `dialog` before the search below matters: two empty optionals compare equal, so
  // without it a call with no dialog would match the table's last entry.
  app.status = StatusLine{"The file chooser could not be opened.", false, error.message};
  // A session page's dialog has its page's job notice behind it; any other
  // place has the banner.
  app.status_from_session_job =
      dialog && std::any_of(std::begin(kSessionDialogs), std::end(kSessionDialogs),
                            [&](const SessionDialog& d) { return d.kind == dialog; });
  if (dialog) {
    app.dialog_error =
        DialogError{*dialog, "The file chooser could not be opened: " + error.message};
  }
}

}  // namespace kestrove::gui
