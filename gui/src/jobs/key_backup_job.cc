#include "jobs/key_backup_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/key_backup.h"
#include "core/key_backup_crypto.h"
#include "core/key_store.h"
#include "core/project_state.h"
#include "core/time.h"
#include "core/utf8.h"
#include "jobs/store_updates.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove::gui {
namespace {

// Removes a temporary file on every way out that did not rename it.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (armed_) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void disarm() { armed_ = false; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

// Writes `text` to `target` as a whole or not at all: a temporary file of
// mode 0600 beside it is written and flushed, read back and opened with
// `passphrase` (it must give back `private_key`), then renamed over `target`
// and the folder flushed. A failure leaves whatever was at `target` as it was.
Status<ContextError> write_backup_file(const std::filesystem::path& target, std::string_view text,
                                       std::string_view passphrase,
                                       const SecretBuffer& private_key) {
  const auto write_failure = [&](ContextError e) {
    return fail(std::move(e).context("failed to write " + path_text(target)));
  };
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A short name of fixed length: a backup named as long as the folder allows
  // still has room for its temporary file.
  const std::filesystem::path temp = folder / atomic_temp_name(target.filename().string());

  int raw;
  do {
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return write_failure(ContextError(IoError::from_errno(errno)));
  UniqueFd fd(raw);
  TempFileGuard guard(temp);
  if (auto w = write_all(fd.get(), text); !w.ok()) {
    return write_failure(ContextError(std::move(w).error()));
  }
  if (::fsync(fd.get()) != 0) return write_failure(ContextError(IoError::from_errno(errno)));
  if (::close(fd.release()) != 0) {
    return write_failure(ContextError(IoError::from_errno(errno)));
  }

  // A backup that can't be restored must never be reported saved.
  auto written = read_file(temp);
  if (!written.ok()) return write_failure(ContextError(std::move(written).error()));
  auto parsed = parse_key_backup_file(written.value());
  if (!parsed.ok()) {
    return write_failure(ContextError::message("the file written does not read back as written"));
  }
  auto reopened = decrypt_key_backup(parsed.value(), passphrase);
  if (!reopened.ok() || !reopened->equals(private_key.view())) {
    return write_failure(
        ContextError::message("the file written does not open again with this passphrase"));
  }
  wipe_secret(reopened.value());

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return write_failure(ContextError(IoError::from_errno(errno)));
  }
  guard.disarm();
  if (auto s = sync_dir(folder); !s.ok()) return write_failure(ContextError(std::move(s).error()));
  return {};
}

Status<ContextError> export_backup(const KeyFileRequest& request) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(request.folder));
  // The identity's key text is zeroed when it goes out of scope, on every path.
  KS_ASSIGN_OR_RETURN(SigningIdentity identity, find_signing_key(state.manifest.contributors));

  KeyBackupSubject subject;
  subject.work_id = state.manifest.work_id;
  subject.project_title = state.manifest.title.value_or("");
  subject.contributor = identity.contributor;
  auto encrypted = encrypt_key_backup(subject, identity.private_key.view(),
                                      request.passphrase.view(), now_local_rfc3339());
  if (!encrypted.ok()) {
    return fail(std::move(encrypted).error().context("failed to encrypt key backup"));
  }
  const std::string text = key_backup_file_text(encrypted.value());

  const std::filesystem::path& target = request.backup_path;
  if (target.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      return fail(ContextError(IoError::from_errno(ec.value()))
                      .context("failed to create " + path_text(target.parent_path())));
    }
  }
  KS_TRY(write_backup_file(target, text, request.passphrase.view(), identity.private_key));
  wipe_secret(identity.private_key);

  const std::string contributor_id = identity.contributor.contributor_id;
  auto recorded = update_manifest(state.paths, [&](WorkManifest& manifest) {
    const std::string now = now_local_rfc3339();
    for (Contributor& c : manifest.contributors) {
      if (c.contributor_id == contributor_id) {
        c.key_backed_up_at = now;
        break;
      }
    }
  });
  if (!recorded.ok()) {
    print_warning("backup saved to " + path_text(target) +
                  ", but failed to record the backup date in this project's manifest: " +
                  error_full_form(recorded.error()) + " (the backup itself is still fully valid)");
  }
  return {};
}

}  // namespace

void run_export_key_backup_job(JobSender sender, KeyFileRequest request) {
  auto exported = export_backup(request);
  wipe_secret(request.passphrase);
  if (!exported.ok()) {
    sender.send(JobResult::KeyBackupSaved{fail(std::move(exported).error())});
    return;
  }
  sender.send(JobResult::KeyBackupSaved{std::move(request.backup_path)});
}

}  // namespace kestrove::gui
