#include "jobs/verification_jobs.h"

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "core/utf8.h"

namespace kestrove::gui {

// Not available yet: report so.
void run_verify_project_job(JobSender sender, std::filesystem::path /*folder*/) {
  sender.send(job_failure(JobResultKind::ProjectVerified, JobError::message("not available yet")));
}

void run_verify_all_job(JobSender sender) {
  sender.send(job_failure(JobResultKind::AllVerified, JobError::message("not available yet")));
}

namespace {

std::string problem_text(const VerifyReport& report) {
  return fmt::format("Problem found at save #{}: {}", report.verified_count + 1,
                     fmt_chain_issue(*report.issue));
}

}  // namespace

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
    return std::string(project_path);
  }
  return lossy_utf8(last.native());
}

VerifyAllStatus word_verify_all_summary(const VerifyAllSummary& summary) {
  const char* noun = summary.checked == 1 ? "session" : "sessions";
  VerifyAllStatus status;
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
