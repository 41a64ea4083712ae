#include "jobs/key_restore_jobs.h"

#include <utility>

#include "core/key_backup_crypto.h"
#include "core/key_restore.h"
#include "core/key_store.h"

namespace kestrove::gui {

namespace {

// A backup that does not open is said as it is: the key-material wording
// around it ("invalid Ed25519 key material in key backup") tells the user
// nothing they can act on.
JobError restore_failure(ContextError error) {
  const std::optional<CoreError>& core = error.core();
  if (error.contexts().empty() && core && core->kind() == CoreError::Kind::InvalidKeyMaterial &&
      core->text() == kKeyBackupOpenFailed) {
    return JobError::message(std::string(kKeyBackupOpenFailed));
  }
  return error;
}

}  // namespace

void run_restore_key_job(JobSender sender, KeyFileRequest request) {
  auto restored =
      restore_key_from_backup(request.folder, request.backup_path, request.passphrase.view());
  wipe_secret(request.passphrase);
  if (!restored.ok()) {
    sender.send(JobResult::KeyRestored{fail(restore_failure(std::move(restored).error()))});
    return;
  }
  sender.send(JobResult::KeyRestored{restored->already_present});
}

void run_key_check_job(KeyCheckChannel::Sender sender, WorkManifest manifest) {
  KeyCheckAnswer answer;
  {
    // The key text is zeroed when the identity goes out of scope; it is not
    // decoded or checked here.
    auto found = look_up_signing_key(manifest.contributors);
    if (found.ok()) {
      answer.present = found->has_value();
    } else {
      answer.failure = error_full_form(found.error());
    }
  }
  sender.send(std::move(answer));
  wake_event_loop();
}

}  // namespace kestrove::gui
