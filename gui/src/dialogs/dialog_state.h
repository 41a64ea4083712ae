#pragma once
// What closing a dialog resets, and what confirming one does before its
// background job runs. Both are the same for every dialog; each dialog says
// which of its inputs its job receives.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/app.h"

namespace kestrove::gui {

// The fifteen dialogs. No value of this is stored: the App keeps one open
// flag per dialog.
enum class DialogKind : std::uint8_t {
  About,
  Help,
  NewSession,
  KeepOrSplit,
  DeleteHistory,
  MoveMachine,
  StartNewKey,
  BackupKey,
  RestoreKey,
  Rename,
  AudioConfirm,
  RemoveSession,
  StorageRetention,
  TrimCopies,
  EvidencePack,
};

// The dialog's open flag in the App.
bool& dialog_open_flag(App& app, DialogKind kind);

// The failure of the last job `kind` started, to show inside it above its
// footer; empty when there is none.
std::string_view dialog_job_error(const App& app, DialogKind kind);

// Closes a dialog the way a backdrop click, Escape or its secondary button
// does: clears its open flag and resets the inputs that closing resets.
void close_dialog(App& app, DialogKind kind);

// What confirming a dialog changes before its job starts.
struct DialogJobLaunch {
  // The dialog stays open, busy, until its result arrives.
  bool keep_open = false;
  // Session-page dialogs: whether the session page shows the job's outcome,
  // and the busy text it shows meanwhile.
  std::optional<bool> show_job_outcome;
  std::optional<std::uint8_t> job_kind;
};

// Starts a confirmed dialog's job. The footer has already copied the job's
// inputs into `start` and emptied the ones its dialog empties. This notes the
// press that started the job (note_single_press_started_job), closes the
// dialog (unless it stays open), clears the status and any failure the dialog
// shows, sets the session page's outcome flag and job kind, then runs
// `start`, which starts the job into the App's job slot (start_job), setting
// aside any job still running there. A session page's job is named after the
// session its page shows, and the dialog is noted as the one that shows the
// job's failure (the trim dialog's goes to the storage dialog below it, as
// the trim dialog closes when it starts its job).
void launch_dialog_job(App& app, bool& open, const DialogJobLaunch& launch,
                       const std::function<void(App&)>& start);

}  // namespace kestrove::gui
