#include "app/job_results.h"

#include <fmt/format.h>

#include <utility>

#include "core/file_classify.h"
#include "core/time.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "dialogs/dialog_state.h"
#include "dialogs/storage_retention.h"
#include "jobs/creation_jobs.h"
#include "jobs/verification_jobs.h"

namespace kestrove::gui {

namespace {

bool showing_session(const App& app, const std::string& folder) {
  return app.page.kind == Page::Kind::Session && app.page.session_folder == folder;
}

// `message`, about the session at `folder`, as the banner of another page
// says it: after the session's name.
std::string said_of_session(App& app, const std::string& folder, std::string_view message) {
  return fmt::format("{}: {}", session_name_for(app, folder), message);
}

// The status a result of `folder`'s job just set is about that session. On
// its page it shows where the job meant it to (the job notice or the
// banner); on any other page it goes to the banner, naming the session.
void route_to_session(App& app, const std::optional<std::string>& folder) {
  if (!folder || !app.status) return;
  app.status->session = *folder;
  if (showing_session(app, *folder)) return;
  app.status_from_session_job = false;
  app.status->message = said_of_session(app, *folder, app.status->message);
}

void set_status(App& app, const std::optional<std::string>& folder, std::string message,
                std::optional<std::string> detail = std::nullopt) {
  app.status = StatusLine{std::move(message), true, std::move(detail)};
  route_to_session(app, folder);
}

// A job's failure: its whole error chain on one line. Away from the session
// page it shows on the page's banner even when a session-page job sent it.
void set_error_status(App& app, const std::optional<std::string>& folder, const JobError& error) {
  app.status = StatusLine{error_full_form(error), false, std::nullopt};
  if (app.page.kind != Page::Kind::Session) app.status_from_session_job = false;
  route_to_session(app, folder);
}

// Whether a result of `folder`'s job changes the session whose state is
// held (or loading): a job of another session leaves it alone.
bool concerns_held_session(const App& app, const std::optional<std::string>& folder) {
  if (!folder) return true;
  return app.session_state_folder == folder || app.loaded_session_folder == folder ||
         app.session_loader.loading() == folder;
}

// A clean verdict of the check that follows a reload or an entry leaves
// the status as it is unless that is an earlier such verdict: a failure, or
// what a job the user started said, stays, whichever session it was of (on
// another session's page it is that session's news on the banner), and so
// does the summary of a check of everything.
bool verdict_gives_way(const App& app) {
  return app.status && (!app.status->success || !app.status->automatic_check);
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

void close_wizard(App& app) {
  app.new_session.open = false;
  app.keep_or_split.keep_or_split_open = false;
  app.new_session.credit_name.clear();
  app.new_session.session_name.clear();
  app.new_session.folder.reset();
  app.new_session.save_copies = true;
  app.keep_or_split.found_project_files.clear();
  app.keep_or_split.subdirectory_name.clear();
}

// The session at `folder` is gone from the list (its history deleted, or
// removed from it), saying `message`. While its page is still the one shown,
// that page gives way to the all-sessions page, whose banner shows the
// outcome. A user who has moved on to another session or page stays there
// and reads it on the banner, naming the session; only the held state of
// the session that went is let go.
void session_gone(App& app, const std::optional<std::string>& folder, std::string message,
                  std::optional<std::string> detail = std::nullopt) {
  const bool moved_on = folder && !showing_session(app, *folder);
  if (moved_on) message = said_of_session(app, *folder, message);
  app.status = StatusLine{std::move(message), true, std::move(detail)};
  app.status->session = folder;
  app.status_from_session_job = false;
  if (moved_on) {
    if (concerns_held_session(app, folder)) discard_session(app);
    return;
  }
  app.page = Page::all_sessions();
  discard_session(app);
}

void restart_key_check(App& app) {
  app.key_presence = kKeyUnknown;
  app.key_check_receiver.reset();
  if (const auto* state = std::get_if<ProjectState>(&app.session_state)) {
    app.key_check_receiver.emplace(spawn_key_check_job(state->manifest));
  }
}

void folder_scanned(App& app, JobResult::FolderScanned& scan) {
  NewSessionForm& form = app.new_session;
  // A scan of a folder that is no longer the chosen one (the form was closed
  // or another folder chosen while it ran) changes nothing.
  if (!form.folder || !scan_is_for(scan, *form.folder)) return;
  std::vector<std::filesystem::path> files = std::move(scan.result).value();
  if (files.size() >= 2) {
    form.open = false;
    app.keep_or_split.keep_or_split_open = true;
    app.keep_or_split.found_project_files = std::move(files);
    app.keep_or_split.split_choice = 0;
    app.keep_or_split.subdirectory_name.clear();
    return;
  }
  // None or one: the session is created in the chosen folder itself. The
  // first step stays open, busy, until the creation reports, and shows its
  // failure.
  start_job(app.job_slot, JobResultKind::ProjectCreated, run_create_project_job, *form.folder,
            form.credit_name, blank_to_none(form.session_name), form.save_copies);
  app.job_dialog = DialogKind::NewSession;
}

void all_verified(App& app, const VerifyAllSummary& summary) {
  // Only a check that looked at every session counts as a full sweep.
  if (summary.full_sweep) {
    app.app_config.last_full_sweep = now_local_rfc3339();
    if (app.settings_dir) save_app_config_to(*app.settings_dir / "config.json", app.app_config);
  }
  discard_overview_summary(app);
  VerifyAllStatus worded = word_verify_all_summary(summary);
  app.status = StatusLine{std::move(worded.message), worded.success, std::move(worded.detail)};
}

}  // namespace

std::string session_name_for(App& app, const std::string& folder) {
  if (app.session_state_folder == folder) {
    if (const auto* state = std::get_if<ProjectState>(&app.session_state)) {
      return session_display_name(state->manifest.title, folder);
    }
  }
  if (const std::vector<RegistryEntry>* rows = app.registered_sessions.sessions()) {
    for (const RegistryEntry& row : *rows) {
      if (row.project_path == folder) return session_display_name(row.title, folder);
    }
  }
  return session_display_name(std::nullopt, folder);
}

void mark_session_stale(App& app) {
  app.loaded_session_folder.reset();
  app.session_loader.cancel();
  app.pending_verification.reset();
}

void discard_session(App& app) {
  mark_session_stale(app);
  app.session_state = SessionNotLoaded{};
  app.session_state_folder.reset();
}

void discard_overview_summary(App& app) {
  app.overview_summary.reset();
  app.overview_summary_task.cancel();
}

std::optional<std::string> blank_to_none(std::string text) {
  if (is_blank_text(text)) return std::nullopt;
  return text;
}

std::string join_failure_lines(const std::vector<std::pair<std::string, std::string>>& failures) {
  std::string out;
  for (const auto& [name, problem] : failures) {
    if (!out.empty()) out += '\n';
    out += name;
    out += ": ";
    out += problem;
  }
  return out;
}

void apply_replaced_failure(App& app, const JobResult& result) {
  if (const JobError* error = result.error()) set_error_status(app, result.session_folder, *error);
}

void apply_job_result(App& app, JobResult result, std::uint8_t ran_as) {
  // Any job may have changed what the overview counts (a session added or
  // removed, a take signed, a check recorded, copies removed), even one that
  // failed part way.
  app.overview_summary_outdated = true;
  const std::optional<std::string> folder = result.session_folder;
  const std::optional<DialogKind> dialog = std::exchange(app.job_dialog, std::nullopt);
  if (dialog) app.dialog_error.reset();
  const auto* verified = result.get_if<JobResult::ProjectVerified>();
  const bool failed = result.error() != nullptr ||
                      (verified && verified->result.ok() && verified->result.value().issue);
  // A check waiting for the slot stays due unless its own session's job
  // failed: then that failure stays on screen.
  if (failed && folder && app.pending_verification == folder) app.pending_verification.reset();
  if (verified && !failed && verdict_gives_way(app)) return;
  app.finished_job_kind = ran_as;
  if (const JobError* error = result.error()) {
    set_error_status(app, folder, *error);
    // Said inside the dialog that started the job too, while it is open.
    if (dialog && dialog_open_flag(app, *dialog)) {
      app.dialog_error = DialogError{*dialog, app.status->message};
    }
    return;
  }
  const bool held = concerns_held_session(app, folder);
  const auto stale = [&app, held] {
    if (held) mark_session_stale(app);
  };
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, JobResult::Checkpointed> ||
                      std::is_same_v<R, JobResult::KeyRotated> ||
                      std::is_same_v<R, JobResult::IdentityRecovered>) {
          JobMessage m = std::move(r.result).value();
          set_status(app, folder, std::move(m.message), non_empty(std::move(m.detail)));
          // The take is signed with the typed description: the field empties.
          if constexpr (std::is_same_v<R, JobResult::Checkpointed>) {
            app.session_page.take_description.clear();
          }
          stale();
        } else if constexpr (std::is_same_v<R, JobResult::ProjectVerified>) {
          // A verdict belongs to the notice of the session it judged.
          const VerifyReport& report = r.result.value();
          app.status = StatusLine{summarize_verify_report(report), !report.issue.has_value(),
                                  describe_verify_report(report)};
          app.status->automatic_check = true;
          app.status_from_session_job = true;
          route_to_session(app, folder);
        } else if constexpr (std::is_same_v<R, JobResult::ProjectDeleted>) {
          // The detail names signing keys that could not be deleted, if any.
          session_gone(app, folder, "Project deleted.", std::move(r.detail));
        } else if constexpr (std::is_same_v<R, JobResult::KeyBackupSaved>) {
          set_status(app, folder, "Key backed up.",
                     fmt::format("Saved to {}.", path_text(r.result.value())));
          stale();
        } else if constexpr (std::is_same_v<R, JobResult::KeyRestored>) {
          set_status(app, folder,
                     r.result.value() ? "This key was already available \u2014 nothing to restore."
                                      : "Key restored. You can keep signing as before.");
          // The restore dialog stays open while its job runs; done, it closes.
          if (app.restore_key.restore_key_open) close_dialog(app, DialogKind::RestoreKey);
          stale();
          if (held) restart_key_check(app);
        } else if constexpr (std::is_same_v<R, JobResult::ProjectRenamed>) {
          set_status(app, folder, fmt::format("Renamed to \u201c{}\u201d.", r.result.value()));
          stale();
        } else if constexpr (std::is_same_v<R, JobResult::FolderScanned>) {
          folder_scanned(app, r);
        } else if constexpr (std::is_same_v<R, JobResult::ProjectCreated>) {
          const std::string created = r.result.value().folder.native();
          close_wizard(app);
          set_status(app, folder, "Project created.");
          app.status->session = created;  // kept through the new session's first check
          app.page = Page::session(created);
          discard_session(app);
        } else if constexpr (std::is_same_v<R, JobResult::ProjectOpened>) {
          std::string opened = std::move(r.result).value();
          set_status(app, folder, "Project opened.");
          app.status->session = opened;
          app.page = Page::session(std::move(opened));
          discard_session(app);
        } else if constexpr (std::is_same_v<R, JobResult::StorageReport>) {
          show_storage_report(app, std::move(r.result).value());
        } else if constexpr (std::is_same_v<R, JobResult::StorageSettingsSaved>) {
          set_status(app, folder, "Storage settings saved.");
          app.storage.storage_dialog_open = false;
          app.storage_report.reset();
          stale();
        } else if constexpr (std::is_same_v<R, JobResult::CopiesRemoved>) {
          set_status(app, folder, fmt::format("Removed {}.", format_byte_size(r.result.value())));
          app.trim_copies.trim_copies_open = false;
          app.storage.storage_dialog_open = false;
          app.storage_report.reset();
          stale();
        } else if constexpr (std::is_same_v<R, JobResult::CertificatePreviewOpened>) {
          // The preview is open in the PDF viewer; nothing to say.
        } else if constexpr (std::is_same_v<R, JobResult::EvidencePackBuilt>) {
          set_status(app, folder,
                     fmt::format("Evidence pack built at {}.", path_text(r.result.value())),
                     r.detail);
          app.evidence_pack.evidence_pack_open = false;
        } else if constexpr (std::is_same_v<R, JobResult::ProjectRelinked>) {
          std::string moved_to = std::move(r.result).value();
          set_status(app, folder, "Session re-linked to its new folder.");
          app.status->session = moved_to;
          // The page follows the session to its new folder only while it is
          // still the one shown; a user who went elsewhere stays there.
          if (!folder || showing_session(app, *folder)) {
            app.page = Page::session(std::move(moved_to));
            discard_session(app);
          } else if (held) {
            discard_session(app);
          }
        } else if constexpr (std::is_same_v<R, JobResult::ProjectUntracked>) {
          // The remove dialog open on another session's page is that one's.
          if (!folder || showing_session(app, *folder)) {
            app.remove_session.remove_session_open = false;
          }
          session_gone(app, folder, "Session removed from your list.");
        } else if constexpr (std::is_same_v<R, JobResult::AllVerified>) {
          all_verified(app, r.summary);
        } else if constexpr (std::is_same_v<R, JobResult::LedgerEndAccepted>) {
          const std::optional<ManifestHeadGap>& gap = r.result.value();
          if (gap) {
            set_status(app, folder, "The history's new end is accepted; you can sign again.",
                       fmt_manifest_head_gap(*gap));
          } else {
            set_status(app, folder, "The history already ends where it was recorded to.");
          }
          stale();
        }
      },
      result.value);
}

}  // namespace kestrove::gui
