#pragma once
// Small pieces the session page's key, storage and evidence dialogs share.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_dialogs.h"

namespace kestrove::gui {

struct App;
enum class DialogKind : std::uint8_t;

// A job's result is awaited: every open dialog is busy.
bool job_running(const App& app);

// Closes, with their resets, the session page's dialogs that are open but
// were not drawn this frame (the session page gave way to another page):
// their passphrases, names and choices don't wait in the App for the user to
// come back, nor show over another session. Call after the pages have drawn.
void close_stale_session_dialogs(App& app);

// Closes the same way the session page's dialogs that are open for another
// session than `folder` (a job moved the page from one session straight to
// another), then notes `folder` as the session they belong to. Called by the
// session page before it draws anything.
void close_other_sessions_dialogs(App& app, const std::string& folder);

// Says why a native file chooser could not be shown on the status line and,
// when the user asked for it in an open dialog, inside that `dialog` the way
// a failed job is said there (dialog_job_error). The dialog keeps its
// inputs; the line goes when the dialog starts its job or closes.
void report_chooser_failure(App& app, std::optional<DialogKind> dialog,
                            const FileDialogError& error);

}  // namespace kestrove::gui
