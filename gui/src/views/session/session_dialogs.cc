#include "views/session/session_dialogs.h"

#include <cstdint>
#include <optional>

#include "app/app.h"
#include "dialogs/audio_confirm.h"
#include "dialogs/backup_key.h"
#include "dialogs/delete_history.h"
#include "dialogs/dialog_state.h"
#include "dialogs/evidence_pack.h"
#include "dialogs/move_machine.h"
#include "dialogs/remove_session.h"
#include "dialogs/rename.h"
#include "dialogs/restore_key.h"
#include "dialogs/start_new_key.h"
#include "dialogs/storage_retention.h"
#include "dialogs/trim_copies.h"
#include "jobs/verification_jobs.h"
#include "views/session/ledger_end.h"
#include "views/session/session_page.h"

namespace kestrove::gui {

void draw_session_dialogs(App& app, const std::string& folder) {
  // What the page derived for the loaded session, if one is loaded.
  const SessionView* view = current_session_view(app, folder);
  const std::string display_name =
      view != nullptr ? view->display_name : session_display_name(std::nullopt, folder);
  const std::optional<std::uint64_t> take_count =
      view != nullptr ? std::optional<std::uint64_t>(view->take_count) : std::nullopt;

  // 1. Delete history.
  if (app.delete_history.delete_history_open &&
      show_delete_history_dialog(app, folder, display_name, take_count)) {
    close_dialog(app, DialogKind::DeleteHistory);
  }

  // 2 to 5: the key dialogs.
  draw_move_machine_dialog(app, folder);
  draw_start_new_key_dialog(app, folder);
  draw_backup_key_dialog(app, folder);
  draw_restore_key_dialog(app, folder);

  // 6. Rename.
  if (app.rename.rename_open && show_rename_dialog(app, folder)) {
    close_dialog(app, DialogKind::Rename);
  }

  // 7. Include this audio.
  if (app.audio_confirm.audio_confirm_open && show_audio_confirm_dialog(app, folder)) {
    close_dialog(app, DialogKind::AudioConfirm);
  }

  // 8. Remove session: the registered work_id of the folder, looked up in the
  // registry as last read.
  if (app.remove_session.remove_session_open) {
    std::optional<std::string> work_id;
    if (const auto* rows = app.registered_sessions.sessions()) {
      work_id = find_registered_session(*rows, folder);
    }
    if (show_remove_session_dialog(app, work_id)) close_dialog(app, DialogKind::RemoveSession);
  }

  // 9 to 11: storage & retention, trim copies (above it) and evidence pack.
  draw_storage_dialog(app, folder);
  draw_trim_copies_dialog(app, folder);
  draw_evidence_pack_dialog(app, folder);

  // Accepting where a cut-short ledger now ends.
  if (app.session_page.accept_ledger_end_open && show_accept_ledger_end_dialog(app, view, folder)) {
    app.session_page.accept_ledger_end_open = false;
  }
}

}  // namespace kestrove::gui
