/*
 * Maps each dialog to its state inside the App, resets that state when the dialog closes, and runs
 * the common steps around a confirmed dialog's job. The open flag doubles as the dialog's
 * identity: a launch receives the flag by reference, and its address is matched against the flags
 * here to learn which dialog should show a failure. The resulting kind goes into app.job_dialog,
 * while dialog_job_error and close_dialog compare the kind stored in app.dialog_error with their
 * own.
 */
#include "dialogs/dialog_state.h"

#include "theme/ui.h"

namespace kestrove::gui {

// Returns a reference into the App, not a copy, because close_dialog writes through it and
// reporting_dialog compares its address. Two kinds must therefore not share a flag.
bool& dialog_open_flag(App& app, DialogKind kind) {
  switch (kind) {
    case DialogKind::About:
      return app.about.about_open;
    case DialogKind::Help:
      return app.help.help_open;
    case DialogKind::NewSession:
      return app.new_session.open;
    case DialogKind::KeepOrSplit:
      return app.keep_or_split.keep_or_split_open;
    case DialogKind::DeleteHistory:
      return app.delete_history.delete_history_open;
    case DialogKind::MoveMachine:
      return app.move_machine.move_machine_open;
    case DialogKind::StartNewKey:
      return app.start_new_key.start_new_key_open;
    case DialogKind::BackupKey:
      return app.backup_key.backup_key_open;
    case DialogKind::RestoreKey:
      return app.restore_key.restore_key_open;
    case DialogKind::Rename:
      return app.rename.rename_open;
    case DialogKind::AudioConfirm:
      return app.audio_confirm.audio_confirm_open;
    case DialogKind::RemoveSession:
      return app.remove_session.remove_session_open;
    case DialogKind::StorageRetention:
      return app.storage.storage_dialog_open;
    case DialogKind::TrimCopies:
      return app.trim_copies.trim_copies_open;
    case DialogKind::EvidencePack:
      return app.evidence_pack.evidence_pack_open;
  }
  return app.about.about_open;  // not reached
}

// A failure that belongs to another dialog counts as none here, so it does not appear in the wrong
// one.
std::string_view dialog_job_error(const App& app, DialogKind kind) {
  if (!app.dialog_error || app.dialog_error->dialog != kind) return {};
  return app.dialog_error->message;
}

void close_dialog(App& app, DialogKind kind) {
  dialog_open_flag(app, kind) = false;
  if (app.dialog_error && app.dialog_error->dialog == kind) app.dialog_error.reset();
  switch (kind) {
    case DialogKind::About:
    case DialogKind::Help:
    case DialogKind::RemoveSession:
    case DialogKind::TrimCopies:
      break;
    case DialogKind::BackupKey:
      reset_backup_key_fields(app.backup_key);
      break;
    case DialogKind::StorageRetention:
      app.storage_report.reset();
      app.storage_report_slot.clear();
      break;
    // Falls through on purpose: after its own fields, this dialog also clears the credit name,
    // session name and folder held in app.new_session.
    case DialogKind::KeepOrSplit:
      app.keep_or_split.found_project_files.clear();
      app.keep_or_split.split_choice = 0;
      app.keep_or_split.subdirectory_name.clear();
      [[fallthrough]];
    case DialogKind::NewSession:
      app.new_session.credit_name.clear();
      app.new_session.session_name.clear();
      app.new_session.folder.reset();
      break;
    case DialogKind::DeleteHistory:
      app.delete_history.delete_confirm_text.clear();
      break;
    case DialogKind::MoveMachine:
      app.move_machine.machine_label.clear();
      app.move_machine.wipe_old_key = false;
      break;
    case DialogKind::StartNewKey:
      app.start_new_key.new_identity_name.clear();
      break;
    case DialogKind::RestoreKey:
      reset_restore_key_fields(app.restore_key);
      break;
    case DialogKind::Rename:
      app.rename.rename_text.clear();
      break;
    case DialogKind::AudioConfirm:
      app.audio_confirm.changed_audio_files.clear();
      app.audio_confirm.audio_file_checked.clear();
      app.audio_confirm.pending_take_description.reset();
      app.audio_confirm.unreadable_audio.clear();
      break;
    case DialogKind::EvidencePack:
      app.evidence_pack.selected_checkpoint.reset();
      break;
  }
}

namespace {

// The dialog whose open flag `open` is, where the failure of the job it
// starts shows.
std::optional<DialogKind> reporting_dialog(App& app, const bool& open) {
  // The bound names the last enumerator, so a kind added after EvidencePack would not be searched
  // until the bound is moved.
  for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(DialogKind::EvidencePack); ++k) {
    const auto kind = static_cast<DialogKind>(k);
    if (&dialog_open_flag(app, kind) != &open) continue;
    return kind == DialogKind::TrimCopies ? DialogKind::StorageRetention : kind;
  }
  return std::nullopt;
}

}  // namespace

void launch_dialog_job(App& app, bool& open, const DialogJobLaunch& launch,
                       const std::function<void(App&)>& start) {
  // The press of a button that counts once started this job.
  note_single_press_started_job();
  // The match is by address, so the flag's value plays no part. A flag outside the App's dialogs
  // gives no reporter.
  const std::optional<DialogKind> reporter = reporting_dialog(app, open);
  if (!launch.keep_open) open = false;
  app.status.reset();
  app.dialog_error.reset();
  // An unset optional leaves the App's present value alone; it does not reset it to false or zero.
  if (launch.show_job_outcome) app.status_from_session_job = *launch.show_job_outcome;
  if (launch.job_kind) app.job_kind = *launch.job_kind;
  start(app);
  app.job_dialog = reporter;
  // Either a job kind or a true outcome flag marks a session job. With neither, or away from a
  // session page, the job gets no session tag.
  const bool session_job = launch.job_kind.has_value() || launch.show_job_outcome.value_or(false);
  if (session_job && app.page.kind == Page::Kind::Session) {
    app.job_slot.tag_session(app.page.session_folder);
  }
}

}  // namespace kestrove::gui
