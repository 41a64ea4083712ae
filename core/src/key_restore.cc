/*
 * Puts a contributor's private key back into OS secure storage from a passphrase-protected backup
 * file. The project state is loaded first, then the backup is read and parsed, and its ids are
 * matched against the project's manifest before the passphrase is used at all. The decrypted key
 * must then produce the public key recorded for that contributor. Only after these checks is the
 * store looked up: an equal key there counts as success, a different one is an error, and a
 * missing one is written.
 */
#include "core/key_restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/key_backup.h"
#include "core/key_backup_crypto.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/project_state.h"
#include "core/store_file.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

// Only the two answers that are not errors. A store that could not be read travels as the Result's
// error, so it can't be mistaken for Missing, which leads to a write.
enum class Lookup { Missing, Found };

// The contributor's stored key text, or Missing when the store says it holds
// no entry. Any other failure is an error.
Result<Lookup, ContextError> look_up_key(std::string_view contributor_id, SecretBuffer& out) {
  auto entry = open_key_entry(contributor_id);
  if (!entry.ok()) {
    return fail(credential_error_chain(entry.error()).context(std::string(kLoadContext)));
  }
  // The store lends the secret to the callback as a view, so it is copied into `out` there and
  // then. When the read fails, the caller must not rely on what `out` holds.
  auto read =
      entry->store->read_secret(entry->service, entry->account, [&](std::string_view secret) {
        out.reserve(secret.size());
        out.append(secret);
      });
  if (read.ok()) return Lookup::Found;
  // The one failure that becomes a value. If a locked or unreachable store ended up here too, the
  // restore would go on to write over a key it never saw.
  if (read.error().kind == CredentialError::Kind::NoEntry) return Lookup::Missing;
  return fail(credential_error_chain(read.error()).context(std::string(kLoadContext)));
}

// The backup file's text, read only when it is a regular file of at most
// kMaxKeyBackupFileBytes: the file is the user's choice, and a huge file or a
// device must not be read into memory.
Result<std::string, ContextError> read_backup_text(const std::filesystem::path& backup_file) {
  const auto read_failure = [&](IoError e) {
    return fail(ContextError(std::move(e)).context("failed to read " + path_text(backup_file)));
  };
  const auto too_large = [&] {
    return fail(ContextError::message("the file is larger than 1 MiB")
                    .context(path_text(backup_file) + " is not a valid key backup file"));
  };
  auto opened = open_regular_file(backup_file);
  if (!opened.ok()) return read_failure(std::move(opened).error());
  const UniqueFd fd = std::move(opened).value();
  struct stat st;
  // Asks the open descriptor, not the path, so the size belongs to the very file that is read
  // below even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return read_failure(IoError::from_errno(errno));
  // Refuses an oversized file before any of it is read. A file of exactly the limit passes.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxKeyBackupFileBytes) return too_large();
  std::string text;
  char buf[1 << 14];
  // A read may return fewer bytes than asked for, so only 0 means the end. The limit is tested
  // after each append, so `text` can pass it by at most one buffer, 16384 bytes, before the
  // function gives up.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failure(IoError::from_errno(errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxKeyBackupFileBytes) return too_large();  // grew while read
  }
  // Checked on the whole text and not per read, because a multi-byte character may be split
  // between two reads.
  if (!is_valid_utf8(text)) return read_failure(IoError::invalid_utf8());
  return text;
}

}  // namespace

// Can be repeated: a second run with the same backup finds the same key in the store, writes
// nothing and reports `already_present`.
Result<KeyRestoreOutcome, ContextError> restore_key_from_backup(
    const std::filesystem::path& session_folder, const std::filesystem::path& backup_file,
    std::string_view passphrase) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(session_folder));

  KS_ASSIGN_OR_RETURN(const std::string text, read_backup_text(backup_file));
  auto parsed = parse_key_backup_file(text);
  if (!parsed.ok()) {
    return fail(ContextError::message(parsed.error().message())
                    .context(path_text(backup_file) + " is not a valid key backup file"));
  }
  const KeyBackupFile& file = parsed.value();
  const WorkManifest& manifest = state.manifest;

  // The ids are readable without the passphrase, so a backup of another project is refused before
  // anything is decrypted.
  if (file.work_id != manifest.work_id) {
    return fail(ContextError::message(
        "this backup is for a different project (work_id " + short_text(file.work_id) + "), not " +
        path_text(session_folder) + " (work_id " + short_text(manifest.work_id) +
        ") \u2014 run restore-key from inside the project folder this backup was made for"));
  }
  const Contributor* contributor = nullptr;
  // `contributor` points into `state.manifest`, so `state` must stay alive and its contributor
  // list unchanged until the function returns.
  for (const Contributor& c : manifest.contributors) {
    if (c.contributor_id == file.contributor_id) {
      contributor = &c;
      break;
    }
  }
  if (!contributor) {
    return fail(ContextError::message(
        "this backup's identity (" + short_text(file.contributor_id) +
        ") isn't recorded in this project's history \u2014 it may be a stale backup from before a "
        "key rotation or recovery"));
  }

  KS_ASSIGN_OR_RETURN(SecretBuffer key_text, decrypt_key_backup(file, passphrase));
  // key_text is zeroed by its destructor on every way out; the explicit
  // wipes below release it as soon as it is no longer needed.
  {
    // The block ends the life of `signing` before the store is touched, and its destructor zeroes
    // the parsed key.
    auto signing = parse_signing_key(key_text.view());
    if (!signing.ok()) return fail(ContextError(std::move(signing).error()));
    auto recorded = parse_verifying_key(contributor->public_key);
    if (!recorded.ok()) return fail(ContextError(std::move(recorded).error()));
    // The contributor id in the file only says whose key this claims to be. Deriving the public
    // key from the decrypted one and comparing it with the recorded key shows that it really is.
    if (signing->public_key() != recorded->bytes()) {
      return fail(ContextError::message(
          "this backup's key does not match the signing identity recorded for " +
          contributor->display_name +
          " in this project's history \u2014 refusing to restore it. This usually means the wrong "
          "backup file was chosen."));
    }
  }

  KeyRestoreOutcome outcome{contributor->contributor_id, contributor->display_name, false};
  SecretBuffer found;
  auto lookup = look_up_key(contributor->contributor_id, found);
  if (!lookup.ok()) return fail(std::move(lookup).error());
  if (lookup.value() == Lookup::Found) {
    // The answer is taken first because both buffers are wiped before the branch, which leaves
    // neither way out holding a key.
    const bool same = found.equals(key_text.view());
    wipe_secret(found);
    wipe_secret(key_text);
    if (!same) {
      return fail(ContextError::message(
          "OS secure storage already has a *different* key stored for contributor " +
          contributor->contributor_id +
          " \u2014 this should never happen (each contributor_id is only ever assigned one key), "
          "so refusing to overwrite it. If this key is known to be wrong, remove it from OS "
          "secure storage manually first."));
    }
    outcome.already_present = true;
    return outcome;
  }
  auto stored = store_private_key(contributor->contributor_id, key_text.view());
  // Wiped before the result is looked at, so success and failure both drop the key here.
  wipe_secret(key_text);
  if (!stored.ok()) {
    return fail(std::move(stored).error().context(
        "failed to store the restored private key in OS secure storage"));
  }
  return outcome;
}

}  // namespace kestrove
