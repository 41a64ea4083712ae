#pragma once
// Checking histories: one session, or every registered session, and the
// texts that word a verification for the status line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/chain_verify.h"
#include "core/project_config.h"
#include "jobs/job_protocol.h"
#include "jobs/payloads.h"

namespace kestrove::gui {

// Loads the session at `folder`, verifies its chain, records the outcome in
// its config.json and sends JobResult::ProjectVerified with the report (or
// the loader's error, writing nothing).
void run_verify_project_job(JobSender sender, std::filesystem::path folder);

// Verifies every registered session, in registry order, and sends
// JobResult::AllVerified with the summary.
void run_verify_all_job(JobSender sender);

// Sets the verification fields of `config` from `report` (time now in UTC)
// and writes them into the config.json at `config_file`. A failed write is
// dropped without a word.
void record_verification_result(ProjectConfig& config, const std::filesystem::path& config_file,
                                const VerifyReport& report);

// "History looks good — N save(s) verified." or "Problem found at save #N: …".
std::string summarize_verify_report(const VerifyReport& report);
// The NOTE lines and the verdict line, joined by line feeds.
std::string describe_verify_report(const VerifyReport& report);

// The name under which a registered session is shown: its trimmed title, else
// its folder's last component, else the whole folder path, as readable text.
std::string session_display_name(const std::optional<std::string>& title,
                                 std::string_view project_path);

// How the status line words a check of every session.
struct VerifyAllStatus {
  std::string message;
  bool success = false;
  std::optional<std::string> detail;

  bool operator==(const VerifyAllStatus&) const = default;
};
VerifyAllStatus word_verify_all_summary(const VerifyAllSummary& summary);

}  // namespace kestrove::gui
