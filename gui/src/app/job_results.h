#pragma once
// Turning a finished job's result into the status line and the state changes
// that follow from it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "jobs/job_result.h"

namespace kestrove::gui {

// Applies one result the frame has taken from the job slot (the slot is
// already empty and job_kind reset; `ran_as` is the kind the job ran as):
// the status line, then the changes of page, dialogs, wizard and session
// state its variant calls for. A failure only sets the error status, and
// shows inside the dialog that started the job while that stays open.
//
// A result of one session's job (JobResult::session_folder) belongs to that
// session: its page shows it, any other page shows it on the banner, naming
// the session, and never moves away from the page shown; it reloads the held
// state only when that is this session's. The check that follows a reload or
// an entry does not replace what a job said, of whichever session, unless it
// finds a problem, and a check waiting for the slot is dropped only when a
// job of its own session failed.
void apply_job_result(App& app, JobResult result, std::uint8_t ran_as = kNoJob);

// Shows the failure of a job whose slot a newer job took. Its success would
// have been dropped; its failure must still reach the user.
void apply_replaced_failure(App& app, const JobResult& result);

// The name the session at `folder` goes by: its loaded title, else its title
// in the registry as last read, else its folder's last component.
std::string session_name_for(App& app, const std::string& folder);

// Marks the held session state stale: the session page loads it again the
// next time it is drawn. A load already in flight is dropped, since it may
// have read the files before the change.
void mark_session_stale(App& app);
// Stale, and the held state released as well.
void discard_session(App& app);
// Drops the overview summary (and a computation in flight); the frame has a
// new one computed.
void discard_overview_summary(App& app);

// None when `text` is blank, else the text unchanged.
std::optional<std::string> blank_to_none(std::string text);
// "{name}: {problem}" per failure, joined by line feeds.
std::string join_failure_lines(const std::vector<std::pair<std::string, std::string>>& failures);

}  // namespace kestrove::gui
