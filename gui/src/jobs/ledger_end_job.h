#pragma once
// Accepting where a session's ledger now ends, after lines were taken off its
// end: the ledger's own last entry becomes the head manifest.json records, so
// that signing can go on. The missing entries are no longer expected.

#include <filesystem>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

// Loads the session at `folder` and records its ledger's end as the head,
// under the ledger lock. Sends JobResult::LedgerEndAccepted with the gap that
// was accepted, or nothing when the ledger already held the recorded head.
void run_accept_ledger_end_job(JobSender sender, std::filesystem::path folder);

}  // namespace kestrove::gui
