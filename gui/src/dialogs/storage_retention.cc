/*
 * Shows and edits how long saved file copies are kept, starting from a report that a background
 * job gathers. Opening the dialog drops the old report and starts that job; take_storage_report
 * later receives the result and fills the inputs from it. Saving lays the inputs over the reported
 * policy and starts a second job. The two jobs use separate slots, so the wait for a report
 * doesn't count as a running job that makes the dialogs busy.
 */
#include "dialogs/storage_retention.h"

#include <fmt/format.h>

#include <filesystem>
#include <limits>

#include "app/app.h"
#include "core/file_classify.h"
#include "core/unicode_text.h"
#include "dialogs/dialog_fields.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/new_session_form.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/storage_jobs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 520;
constexpr float kNumberFieldWidth = 120;

std::string optional_number_text(const std::optional<std::uint32_t>& n) {
  // Absent becomes empty text, which read_optional_number reads back as absent, while 0 becomes
  // "0" and stays a number.
  return n ? std::to_string(*n) : std::string();
}

void storage_dialog_content(App& app, const Palette& p) {
  StorageDialog& d = app.storage;
  // Dereferenced without a test, so this content may be drawn only while a report is present; the
  // draw function tells dialog_body when there is none.
  const StorageReport& report = *app.storage_report;
  wrapped_label(
      "Saving full copies of your files with each take is what lets you later hand someone the "
      "exact files as they stood on a given date \u2014 not just proof they existed. This never "
      "changes the signed history itself, only what's available to include alongside it.",
      font(TextStyle::Body), tint(p.ink, 0.8f));
  add_space(16);
  tick_box(p, "keep-copies", "Save full file copies with each take", d.storage_keep_copies);
  add_space(16);
  field_caption(p, "Remove copies older than this many days (optional)");
  add_space(4);
  text_field(p, "purge-days", d.storage_purge_days_text, "never", kNumberFieldWidth);
  add_space(12);
  field_caption(p, "Always keep this many recent versions of each file (optional)");
  add_space(4);
  text_field(p, "keep-latest", d.storage_keep_latest_text, "0", kNumberFieldWidth);
  add_space(16);
  wrapped_label(fmt::format("Currently stored: {}", format_byte_size(report.stored_bytes)),
                font(TextStyle::Small), tint(p.ink, 0.63f));
  const std::size_t n = report.removable_copies.size();
  if (n > 0) {
    std::uint64_t total = 0;
    for (const StoredCopy& c : report.removable_copies) total += c.byte_size;
    add_space(6);
    const std::string review = fmt::format("Review {} eligible cop{} ({})\u2026", n, copy_ending(n),
                                           format_byte_size(total));
    // This just raises the other dialog's flag; the storage dialog's own flag and inputs stay as
    // they are.
    if (secondary_button(p, review, "review-copies").clicked)
      app.trim_copies.trim_copies_open = true;
  }
  add_space(16);
  hint_paragraph(
      p,
      "Removing a saved copy never weakens its signed history \u2014 the proof that it existed, "
      "with that exact fingerprint, at that exact signed moment, holds forever either way. What's "
      "lost is only the ability to hand someone the original file itself for that take.");
}

void storage_dialog_footer(App& app, FooterRow& row, const std::string& folder) {
  const Palette& p = app.palette;
  const Response save = row.primary_button(p, "Save changes");
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  // The report is required too, because the policy to save is built on the one it carries.
  if (!row.confirmed(save, true) || !app.storage_report) return;

  // Both values are locals that the lambda captures by reference and moves into the job, so it has
  // to run before this function returns.
  RetentionPolicy policy = policy_from_inputs(app.storage, app.storage_report->retention_policy);
  std::filesystem::path path(folder);
  launch_dialog_job(app, app.storage.storage_dialog_open,
                    {true, true, job_kind_byte(JobKind::SaveStorageSettings)}, [&](App& a) {
                      start_job(a.job_slot, JobResultKind::StorageSettingsSaved,
                                run_save_storage_settings_job, std::move(path), std::move(policy));
                    });
}

}  // namespace

void open_storage_dialog(App& app, const std::string& folder) {
  // With the old report gone, the dialog shows as loading instead of offering the last opening's
  // figures, and the footer has nothing to save against.
  app.storage_report.reset();
  app.storage.storage_dialog_open = true;
  // An old error of this dialog must go: with no report present, the draw function would take it
  // for a failed report and leave the body empty. An error that belongs to another dialog is kept.
  if (app.dialog_error && app.dialog_error->dialog == DialogKind::StorageRetention) {
    app.dialog_error.reset();
  }
  // The status line and its place belong to the job that holds the slot,
  // when one runs: its outcome shows where it was meant to.
  if (!app.job_slot.holds_job()) {
    app.status.reset();
    app.status_from_session_job = true;
  }
  // A report still coming from an earlier opening is not this one's.
  app.storage_report_slot.clear();
  start_job(app.storage_report_slot, JobResultKind::StorageReport, run_storage_report_job,
            std::filesystem::path(folder));
}

bool take_storage_report(App& app) {
  std::optional<JobResult> result = app.storage_report_slot.try_receive();
  if (!result) return false;
  auto* r = result->get_if<JobResult::StorageReport>();
  // True means that a result was taken from the slot, even if it is then dropped. One that arrives
  // after the dialog has closed changes neither the inputs nor the stored report.
  if (r == nullptr || !app.storage.storage_dialog_open) return true;
  if (!r->result.ok()) {
    // The report stays empty here, and that together with this error is how the draw function
    // recognises a failed report.
    app.dialog_error =
        DialogError{DialogKind::StorageRetention, error_full_form(r->result.error())};
  } else {
    show_storage_report(app, std::move(r->result).value());
  }
  return true;
}

void show_storage_report(App& app, StorageReport report) {
  const RetentionPolicy& policy = report.retention_policy;
  app.storage.storage_keep_copies = policy.store_blobs;
  app.storage.storage_purge_days_text = optional_number_text(policy.purge_blobs_older_than_days);
  app.storage.storage_keep_latest_text = optional_number_text(policy.always_keep_latest_versions);
  // Moved last, because `policy` above refers into `report` and the inputs are read through it.
  app.storage_report = std::move(report);
}

// Reads a whole number with optional surrounding white space and one optional leading plus. Blank
// text, any other character and a value above 4294967295 all give the same absent result: " +30 "
// reads as 30, while "-5", "3.5" and "++5" read as absent.
std::optional<std::uint32_t> read_optional_number(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so `value` is at most 4294967295 before the next multiplication;
    // ten times that plus 9 still fits in 64 bits, and a long run of digits is refused before it
    // could wrap. "4294967296" fails at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

RetentionPolicy policy_from_inputs(const StorageDialog& d, const RetentionPolicy& reported) {
  // Starting from the reported policy keeps whatever it holds besides the three settings edited
  // here.
  RetentionPolicy policy = reported;
  policy.store_blobs = d.storage_keep_copies;
  policy.purge_blobs_older_than_days = read_optional_number(d.storage_purge_days_text);
  policy.always_keep_latest_versions = read_optional_number(d.storage_keep_latest_text);
  return policy;
}

// Completes "cop": 1 gives "copy", while 0 and 2 give "copies".
std::string_view copy_ending(std::size_t count) { return count == 1 ? "y" : "ies"; }

void draw_storage_dialog(App& app, const std::string& folder) {
  StorageDialog& d = app.storage;
  if (!d.storage_dialog_open) return;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kStorageModalId;
  s.width = kWidth;
  s.kicker = "Storage";
  s.kicker_color = tint(p.ink, 0.53f);
  s.title = "Manage saved files";
  s.busy = job_running(app);
  s.ready = app.storage_report.has_value();
  s.error = dialog_job_error(app, DialogKind::StorageRetention);
  // Without a report the dialog is loading, unless the report's job failed:
  // then its failure stands alone, with nothing to edit or save.
  const bool report_failed = !app.storage_report && !s.error.empty();
  // An error that comes while a report is loaded, such as one from a save, doesn't count as a
  // failed report, so the inputs stay on show beside it.
  if (report_failed) s.body_margins.reset();
  const bool close = show_modal_dialog(
      s, p,
      [&] {
        if (report_failed) return;
        dialog_body(
            p, s.busy, true, [&] { storage_dialog_content(app, p); }, !app.storage_report);
      },
      [&](FooterRow& row) { storage_dialog_footer(app, row, folder); });
  if (close) close_dialog(app, DialogKind::StorageRetention);
}

}  // namespace kestrove::gui
