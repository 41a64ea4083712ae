#include "core/entry_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/entry_hash.h"
#include "core/ledger.h"
#include "core/store_file.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

// Appends `line` and its line feed to the ledger and flushes it. A last line
// that lacks its line feed (a process stopped between the two) gets it first,
// so two entries never share a line.
Status<IoError> append_line(const std::filesystem::path& path, bool existed,
                            const std::string& line) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(IoError::from_errno(errno));
  UniqueFd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  std::string out;
  out.reserve(line.size() + 2);
  if (st.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do {
      n = ::pread(fd.get(), &last, 1, st.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return fail(n < 0 ? IoError::from_errno(errno) : IoError::other("short read"));
    if (last != '\n') out += '\n';
  }
  out += line;
  out += '\n';
  KS_TRY(write_all(fd.get(), out));
  if (::fsync(fd.get()) != 0) return fail(IoError::from_errno(errno));
  // close(2) can report a failed write-back; it counts as a failed append.
  if (::close(fd.release()) != 0) return fail(IoError::from_errno(errno));
  // A new file's name must reach the disk too.
  if (!existed) KS_TRY(sync_dir(path.parent_path()));
  return {};
}

// manifest.json as it is on disk now; nothing when the file does not exist.
Result<std::optional<WorkManifest>, ContextError> reread_manifest(
    const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text.ok()) {
    if (text.error().not_found()) return std::optional<WorkManifest>();
    return fail(with_context(CoreError::io(path, std::move(text).error()),
                             "failed to load " + path_text(path)));
  }
  auto parsed = parse_work_manifest(text.value());
  if (!parsed.ok()) {
    return fail(with_context(CoreError::malformed_manifest(path, parsed.error().message()),
                             "failed to load " + path_text(path)));
  }
  return std::optional<WorkManifest>(std::move(parsed).value());
}

// The file's manifest with the caller's contributors that it lacks added in
// the caller's order; the caller's copy when there is no file.
WorkManifest merged_manifest(std::optional<WorkManifest> on_disk, const WorkManifest& caller) {
  if (!on_disk) return caller;
  WorkManifest out = std::move(*on_disk);
  const size_t known = out.contributors.size();
  for (const Contributor& c : caller.contributors) {
    bool present = false;
    for (size_t i = 0; i < known && !present; ++i) {
      present = out.contributors[i].contributor_id == c.contributor_id;
    }
    if (!present) out.contributors.push_back(c);
  }
  return out;
}

// The signer must be listed with the public key of `key`.
Status<ContextError> check_signer(const WorkManifest& manifest, std::string_view contributor_id,
                                  const SigningKey& key) {
  for (const Contributor& c : manifest.contributors) {
    if (c.contributor_id != contributor_id) continue;
    auto recorded = parse_verifying_key(c.public_key);
    if (recorded.ok() && recorded->bytes() == key.public_key()) return {};
    return fail(ContextError::message(
        "the signing key does not match the public key recorded for contributor " +
        std::string(contributor_id) + " in manifest.json; refusing to sign with it"));
  }
  return fail(ContextError::message("contributor_id " + std::string(contributor_id) +
                                    " is not listed in manifest.json; refusing to sign for it"));
}

}  // namespace

ZonedTime local_now() {
  const Timestamp now = now_timestamp();
  return ZonedTime{now, local_offset_at(now)};
}

std::string next_entry_time(const std::optional<std::string>& previous, const ZonedTime& now) {
  if (previous) {
    if (auto prev = parse_rfc3339(*previous); prev && prev->instant >= now.instant) {
      // Seconds and nanoseconds apart: a count of nanoseconds since the epoch
      // would overflow for a time after 2262, which a ledger may well hold.
      Timestamp later = prev->instant;
      later.nanos += 1'000'000;
      if (later.nanos >= 1'000'000'000) {
        later.nanos -= 1'000'000'000;
        ++later.seconds;
      }
      return format_rfc3339(ZonedTime{later, prev->offset_seconds});
    }
  }
  return format_rfc3339(now);
}

Result<LedgerEntry, ContextError> append_entry(const ProjectPaths& paths, WorkManifest& manifest,
                                               std::string_view contributor_id,
                                               const SigningKey& signing_key, EntryDraft new_entry,
                                               std::chrono::nanoseconds lock_timeout) {
  const std::filesystem::path& ledger_file = paths.ledger_file;
  auto lock = acquire_lock(ledger_file, lock_timeout);
  if (!lock.ok()) {
    return fail(with_context(std::move(lock).error(),
                             "failed to acquire the ledger lock for " + path_text(ledger_file) +
                                 " (another kestrove process may be checkpointing this project)"));
  }
  // From here the lock is released when `lock` goes out of scope.

  // Only "no such file" means the ledger is new; any other failure to look at
  // it stops the append, so a chain is never restarted at position 0.
  bool existed = true;
  {
    struct stat st;
    if (::stat(ledger_file.c_str(), &st) != 0) {
      IoError e = IoError::from_errno(errno);
      if (!e.not_found()) {
        return fail(with_context(CoreError::io(ledger_file, std::move(e)),
                                 "failed to read " + path_text(ledger_file)));
      }
      existed = false;
    }
  }
  auto read = read_ledger(ledger_file);
  if (!read.ok()) {
    return fail(with_context(std::move(read).error(), "failed to read " + path_text(ledger_file)));
  }
  if (read->incomplete_tail) {
    return fail(ContextError::message(
        "ledger has an unrepaired trailing incomplete line; this should have been handled "
        "before appending"));
  }

  // The manifest is re-read here so that contributors another writer added
  // since the caller loaded it are kept.
  KS_ASSIGN_OR_RETURN(std::optional<WorkManifest> on_disk, reread_manifest(paths.manifest_file));
  WorkManifest updated = merged_manifest(std::move(on_disk), manifest);
  KS_TRY(check_signer(updated, contributor_id, signing_key));

  const std::vector<LedgerEntry>& entries = read->entries;
  std::optional<std::string> parent;
  std::optional<std::string> previous_time;
  if (!entries.empty()) {
    parent = entries.back().entry_hash;
    previous_time = entries.back().timestamp_local;
  }

  auto entry_id = new_uuid_v4();
  if (!entry_id.ok()) return fail(ContextError(std::move(entry_id).error()));

  LedgerEntry entry;
  entry.entry_id = std::move(entry_id).value();
  entry.contributor_id = std::string(contributor_id);
  entry.causal_position = entries.size();
  if (parent) entry.parent_entry_hashes.push_back(*parent);
  entry.timestamp_local = next_entry_time(previous_time, local_now());
  entry.event_type = new_entry.event_type;
  entry.daw_context = std::move(new_entry.daw_context);
  entry.content_refs = std::move(new_entry.content_refs);
  entry.notes = std::move(new_entry.notes);
  entry.key_rotation = std::move(new_entry.key_rotation);
  entry.identity_recovery = std::move(new_entry.identity_recovery);

  auto hash = compute_entry_hash(entry);
  if (!hash.ok()) return fail(with_context(std::move(hash).error(), "failed to sign ledger entry"));
  entry.entry_hash = std::move(hash).value();
  entry.signature = signing_key.sign_base64(entry.entry_hash);

  auto appended = append_line(ledger_file, existed, serialize_ledger_entry(entry));
  if (!appended.ok()) {
    return fail(with_context(CoreError::io(ledger_file, std::move(appended).error()),
                             "failed to append to " + path_text(ledger_file)));
  }

  updated.current_head_hash = entry.entry_hash;
  updated.current_sequence = entry.causal_position + 1;
  manifest = updated;
  auto written = write_manifest(paths.manifest_file, updated);
  if (!written.ok()) {
    return fail(with_context(std::move(written).error(),
                             "failed to update " + path_text(paths.manifest_file)));
  }
  release_lock(std::move(lock).value());
  return entry;
}

}  // namespace kestrove
