#include "jobs/verification_jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "core/lock_file.h"
#include "core/project_state.h"
#include "core/registry_ops.h"
#include "core/store_file.h"
#include "core/time.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "jobs/job_files.h"

namespace kestrove::gui {

namespace {

std::string problem_text(const VerifyReport& report) {
  return fmt::format("Problem found at save #{}: {}", report.verified_count + 1,
                     fmt_chain_issue(*report.issue));
}

// Verifies a loaded session and records the outcome in its config.json.
VerifyReport verify_loaded(ProjectState& state) {
  VerifyReport report = verify_chain_and_head(state.manifest, state.ledger.entries);
  record_verification_result(state.config, state.paths.config_file, report);
  return report;
}

// What the check of one registry row found.
struct RowOutcome {
  bool reachable = false;
  std::optional<std::pair<std::string, std::string>> failure;
};

RowOutcome check_row(const RegistryEntry& row) {
  RowOutcome out;
  auto state = load_project_state(std::filesystem::path(row.project_path));
  if (!state.ok()) return out;
  const VerifyReport report = verify_loaded(state.value());
  out.reachable = true;
  if (report.issue) {
    out.failure.emplace(session_display_name(row.title, row.project_path), problem_text(report));
  }
  return out;
}

// Checks every row on a bounded pool of threads (at most one per core; the
// sessions are independent of each other) and keeps the outcomes in row
// order.
std::vector<RowOutcome> check_rows(const std::vector<RegistryEntry>& rows) {
  std::vector<RowOutcome> outcomes(rows.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < rows.size(); i = next++) {
      try {
        outcomes[i] = check_row(rows[i]);
      } catch (...) {
        outcomes[i] = RowOutcome{};  // counted as unreachable
      }
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min(cores, rows.size()) - (rows.empty() ? 0 : 1);
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers; this thread does the rest
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  return outcomes;
}

}  // namespace

void run_verify_project_job(JobSender sender, std::filesystem::path folder) {
  auto state = load_project_state(folder);
  if (!state.ok()) {
    sender.send(JobResult::ProjectVerified{fail(std::move(state).error())});
    return;
  }
  sender.send(JobResult::ProjectVerified{verify_loaded(state.value())});
}

void run_verify_all_job(JobSender sender) {
  VerifyAllSummary summary;
  auto rows = list_registered_projects();
  if (!rows.ok()) {
    // Not a clean sweep of nothing: the list itself is what failed.
    summary.full_sweep = false;
    summary.failures.emplace_back("the session list could not be read",
                                  error_full_form(rows.error()));
    sender.send(JobResult::AllVerified{std::move(summary)});
    return;
  }
  for (RowOutcome& outcome : check_rows(rows.value())) {
    if (!outcome.reachable) {
      ++summary.unreachable;
      continue;
    }
    if (outcome.failure) summary.failures.push_back(std::move(*outcome.failure));
    ++summary.checked;
  }
  sender.send(JobResult::AllVerified{std::move(summary)});
}

void record_verification_result(ProjectConfig& config, const std::filesystem::path& config_file,
                                const VerifyReport& report) {
  VerificationHistory& history = config.verification_history;
  history.last_verified_at = format_utc_rfc3339(now_timestamp());
  history.last_verified_ok = !report.issue.has_value();
  history.last_verified_detail =
      report.issue ? std::optional<std::string>(problem_text(report)) : std::nullopt;

  // Only these fields change: config.json is read again under the session's
  // ledger lock, so that a concurrent writer of its other fields is not
  // undone. A failure anywhere here is dropped: the verdict stands.
  auto lock = acquire_lock(config_file.parent_path() / "ledger.jsonl", job_lock_timeout());
  if (!lock.ok()) return;
  auto text = read_store_text(config_file);
  if (!text.ok()) return;
  auto fresh = deserialize_project_config(text.value(), config_file);
  if (!fresh.ok()) return;
  fresh.value().verification_history = history;
  (void)write_project_config(config_file, fresh.value());
  release_lock(std::move(lock).value());
}

std::string summarize_verify_report(const VerifyReport& report) {
  if (report.issue) return problem_text(report);
  return fmt::format("History looks good \u2014 {} save(s) verified.", report.verified_count);
}

std::string describe_verify_report(const VerifyReport& report) {
  std::string out;
  const auto line = [&out](const std::string& text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  if (report.first_timestamp_regression) {
    line(fmt::format(
        "NOTE: entry #{}'s timestamp isn't later than the entry before it (device clock "
        "adjustment?).",
        *report.first_timestamp_regression));
  }
  for (std::uint64_t index : report.identity_recovery_indexes) {
    line(fmt::format("NOTE: entry #{} is a documented identity-recovery break.", index));
  }
  if (report.issue) {
    line(fmt::format("Verification FAILED after {} entries: {}", report.verified_count,
                     fmt_chain_issue(*report.issue)));
  } else {
    line(fmt::format("Chain verified: {} entries, head {}", report.verified_count,
                     report.head_hash ? *report.head_hash : std::string("(empty chain)")));
  }
  return out;
}

std::string session_display_name(const std::optional<std::string>& title,
                                 std::string_view project_path) {
  if (title) {
    const std::string_view trimmed = trim_white_space(*title);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  // The last component, trailing separators and "." ignored; a path that
  // ends in ".." or is a root has none of its own.
  const std::filesystem::path path{std::string(project_path)};
  std::filesystem::path last;
  for (const auto& component : path) {
    if (component.empty() || component == ".") continue;
    last = component;
  }
  if (last.empty() || last == ".." || last == path.root_directory() || last == path.root_name()) {
    return lossy_utf8(project_path);
  }
  return lossy_utf8(last.native());
}

VerifyAllStatus word_verify_all_summary(const VerifyAllSummary& summary) {
  const char* noun = summary.checked == 1 ? "session" : "sessions";
  VerifyAllStatus status;
  // Not one session was looked at: the one failure is why the check could
  // not run (the session list could not be read, or the check stopped), and
  // the status says that rather than counting it as a failed session.
  if (!summary.full_sweep && summary.checked == 0 && summary.unreachable == 0 &&
      summary.failures.size() == 1) {
    status.message =
        fmt::format("Couldn't check your sessions \u2014 {}.", summary.failures[0].first);
    status.success = false;
    status.detail = summary.failures[0].second;
    return status;
  }
  if (summary.failures.empty() && summary.unreachable == 0) {
    status.message = fmt::format("Checked {} {} \u2014 all verified.", summary.checked, noun);
    status.success = true;
    return status;
  }
  std::string parts;
  if (!summary.failures.empty()) {
    parts = fmt::format("{} failed verification", summary.failures.size());
  }
  if (summary.unreachable > 0) {
    if (!parts.empty()) parts += ", ";
    parts += fmt::format("{} unreachable", summary.unreachable);
  }
  status.message = fmt::format("Checked {} {} \u2014 {}.", summary.checked, noun, parts);
  status.success = false;
  if (!summary.failures.empty()) {
    std::string detail;
    for (const auto& [name, problem] : summary.failures) {
      if (!detail.empty()) detail += '\n';
      detail += name + ": " + problem;
    }
    status.detail = std::move(detail);
  }
  return status;
}

}  // namespace kestrove::gui
