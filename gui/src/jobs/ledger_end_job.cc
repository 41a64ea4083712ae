#include "jobs/ledger_end_job.h"

#include "core/entry_builder.h"
#include "core/project_state.h"
#include "jobs/job_files.h"

namespace kestrove::gui {

void run_accept_ledger_end_job(JobSender sender, std::filesystem::path folder) {
  auto state = load_project_state(folder);
  if (!state.ok()) {
    sender.send(JobResult::LedgerEndAccepted{fail(std::move(state).error())});
    return;
  }
  auto accepted = accept_ledger_end(state->paths, job_lock_timeout());
  if (!accepted.ok()) {
    sender.send(JobResult::LedgerEndAccepted{fail(with_context(
        std::move(accepted).error(), "could not accept where this history now ends"))});
    return;
  }
  sender.send(JobResult::LedgerEndAccepted{std::move(accepted).value()});
}

}  // namespace kestrove::gui
