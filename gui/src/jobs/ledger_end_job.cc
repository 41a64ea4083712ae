/*
 * Loads a session, repairs its ledger's last line, then accepts the ledger's end. Each step starts
 * only when the one before succeeded, and the first failure becomes the error in the job's result.
 */
#include "jobs/ledger_end_job.h"

#include <sstream>

#include "core/entry_builder.h"
#include "core/ledger.h"
#include "core/project_state.h"
#include "jobs/job_files.h"

namespace kestrove::gui {

namespace {

Result<std::optional<ManifestHeadGap>, ContextError> accept(const std::filesystem::path& folder) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(folder));
  // An unfinished last line is cut first, as before a take.
  {
    std::ostringstream warnings;
    auto repaired = repair_ledger_tail(state, warnings);
    // Forwarded before the outcome is checked, so what a failing repair wrote is still shown.
    forward_warnings(warnings.str());
    if (!repaired.ok()) return fail(std::move(repaired).error());
  }
  auto accepted = accept_ledger_end(state.paths, job_lock_timeout());
  if (!accepted.ok()) {
    // Only this step's failures get this context; load and repair errors go out as they came.
    return fail(
        with_context(std::move(accepted).error(), "could not accept where this history now ends"));
  }
  return std::move(accepted).value();
}

}  // namespace

void run_accept_ledger_end_job(JobSender sender, std::filesystem::path folder) {
  sender.send(JobResult::LedgerEndAccepted{accept(folder)});
}

}  // namespace kestrove::gui
