#include "core/entry_builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/chain_verify.h"
#include "core/entry_hash.h"
#include "core/ledger.h"
#include "core/manifest_head.h"
#include "core/store_file.h"
#include "core/unicode_text.h"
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
  // Never through a symbolic link (the line would land outside the store),
  // never into a FIFO or device.
  auto opened = open_store_file(path, StoreAccess::Append, /*create=*/true, 0644);
  if (!opened.ok()) return fail(std::move(opened).error());
  UniqueFd fd = std::move(opened).value();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  std::string out;
  out.reserve(line.size() + 2);
  if (st.st_size > 0) {
    char last = '\n';
    KS_ASSIGN_OR_RETURN(const size_t got,
                        pread_full(fd.get(), static_cast<std::uint64_t>(st.st_size - 1), &last, 1));
    if (got != 1) return fail(IoError::other("short read"));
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
  auto text = read_store_text(path);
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
// the caller's order; the caller's copy when there is no file. Ids are looked
// up in a hash set: a manifest may list very many contributors.
WorkManifest merged_manifest(std::optional<WorkManifest> on_disk, const WorkManifest& caller) {
  if (!on_disk) return caller;
  WorkManifest out = std::move(*on_disk);
  std::unordered_set<std::string_view> known;
  known.reserve(out.contributors.size());
  for (const Contributor& c : out.contributors) known.insert(c.contributor_id);
  // `known` views the strings of `out`: nothing is added to `out` until the
  // look-ups are done.
  std::vector<const Contributor*> added;
  for (const Contributor& c : caller.contributors) {
    if (!known.count(c.contributor_id)) added.push_back(&c);
  }
  out.contributors.reserve(out.contributors.size() + added.size());
  for (const Contributor* c : added) out.contributors.push_back(*c);
  return out;
}

// The first text of the new entry that is not valid UTF-8, by its field
// name; such a text could be signed but never read back.
std::optional<std::string> non_utf8_field(std::string_view contributor_id, const EntryDraft& d) {
  if (!is_valid_utf8(contributor_id)) return "contributor_id";
  const auto bad = [](const std::optional<std::string>& s) { return s && !is_valid_utf8(*s); };
  if (bad(d.notes)) return "notes";
  if (d.daw_context) {
    if (bad(d.daw_context->daw_name)) return "daw_context.daw_name";
    if (!is_valid_utf8(d.daw_context->os)) return "daw_context.os";
  }
  for (size_t i = 0; i < d.content_refs.size(); ++i) {
    const ContentReference& r = d.content_refs[i];
    const std::string at = "content_refs[" + std::to_string(i) + "].";
    if (!is_valid_utf8(r.ref_id)) return at + "ref_id";
    if (!is_valid_utf8(r.sha256_hash)) return at + "sha256_hash";
    if (bad(r.perceptual_fingerprint)) return at + "perceptual_fingerprint";
    if (!is_valid_utf8(r.storage.location)) return at + "storage.location";
    if (!is_valid_utf8(r.storage.local_path)) return at + "storage.local_path";
  }
  if (d.key_rotation && !is_valid_utf8(d.key_rotation->new_contributor_id)) {
    return "key_rotation.new_contributor_id";
  }
  if (d.identity_recovery) {
    const auto& ids = d.identity_recovery->unrecoverable_contributor_ids;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!is_valid_utf8(ids[i])) {
        return "identity_recovery.unrecoverable_contributor_ids[" + std::to_string(i) + "]";
      }
    }
  }
  return std::nullopt;
}

// Temporary files of atomic writes to manifest.json and config.json that a
// killed writer left in the store folder. Called with the ledger lock held.
void tidy_store_folder(const ProjectPaths& paths) {
  remove_stale_temp_files(paths.store_dir, {"manifest.json", "config.json"}, kStaleTempFileAge);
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
        short_text(contributor_id) + " in manifest.json; refusing to sign with it"));
  }
  return fail(ContextError::message("contributor_id " + short_text(contributor_id) +
                                    " is not listed in manifest.json; refusing to sign for it"));
}

// How much of a ledger is read at a time, from its end backwards.
constexpr size_t kTailRead = 64 << 10;

// How a backward read of the ledger ended.
enum class BackwardRead {
  Enough,        // the reader's callback said so
  ReachedStart,  // every line was taken
  Failed,        // a line is no entry, or the file can't be read
};

// Takes the ledger's entries from its end backwards, last first, handing each
// to `take` until it returns false. The file is read kTailRead bytes at a
// time; a line longer than that is found and judged on its own
// (ledger_line_ending_at), whatever its length. Blank lines are passed over;
// so is the last line when it has no line feed, if `past_unfinished`, unread:
// an append writes its line and line feed together, so that line is an append
// that never finished, whether or not it parses.
BackwardRead read_ledger_backwards(const std::filesystem::path& ledger_file, bool past_unfinished,
                                   const std::function<bool(LedgerEntry&&)>& take) {
  auto opened = open_store_file(ledger_file, StoreAccess::Read);
  if (!opened.ok()) return BackwardRead::Failed;
  const UniqueFd fd = std::move(opened).value();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return BackwardRead::Failed;
  // `end`: where the line being looked for ends (before its line feed, if any).
  std::uint64_t end = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (end == 0) return BackwardRead::ReachedStart;
  bool has_lf = false;
  bool is_last = true;
  std::string buffer;
  for (;;) {
    const std::uint64_t offset = end > kTailRead ? end - kTailRead : 0;
    buffer.resize(static_cast<size_t>(end - offset));
    const Result<size_t, IoError> got = pread_full(fd.get(), offset, buffer.data(), buffer.size());
    // A read error, or the file shrank meanwhile.
    if (!got.ok() || got.value() < buffer.size()) return BackwardRead::Failed;
    const std::string_view text = buffer;
    size_t line_end = text.size();
    if (is_last && !has_lf && text.back() == '\n') {
      has_lf = true;
      line_end = text.size() - 1;
    }
    for (;;) {
      const size_t lf = line_end == 0 ? std::string_view::npos : text.rfind('\n', line_end - 1);
      if (lf == std::string_view::npos && offset > 0) break;  // the line starts further back
      const size_t start = lf == std::string_view::npos ? 0 : lf + 1;
      std::string_view line = text.substr(start, line_end - start);
      // A CR before a line feed goes with it; only the last line may lack one.
      if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      const bool unfinished = is_last && !has_lf;
      if (!is_blank_text(line) && !(unfinished && past_unfinished)) {
        auto entry = parse_ledger_line(line);
        if (!entry.ok()) return BackwardRead::Failed;
        if (!take(std::move(entry).value())) return BackwardRead::Enough;
      }
      is_last = false;
      if (lf == std::string_view::npos) return BackwardRead::ReachedStart;
      line_end = lf;
      has_lf = true;
    }
    if (line_end == text.size()) {
      // One line fills the window: it is found on its own, and read only
      // when it is to be taken.
      const bool passed_over = is_last && !has_lf && past_unfinished;
      auto found = ledger_line_ending_at(fd.get(), end, /*judge=*/!passed_over);
      if (!found.ok() || found->reason) return BackwardRead::Failed;
      if (found->entry && !take(std::move(*found->entry))) return BackwardRead::Enough;
      if (found->start == 0) return BackwardRead::ReachedStart;
      is_last = false;
      has_lf = true;
      end = found->start - 1;
    } else {
      // Lines further back: the same window again from there.
      end = offset + line_end;
    }
  }
}

// The ledger's last entry, read from the end of the file alone: found when
// its last line that is not blank parses as an entry. Nothing when the file
// can't be opened or read, is empty or holds only blank lines, or its last
// line that is not blank is no entry: the caller then reads the whole ledger
// and reports what it finds as before.
std::optional<LedgerEntry> read_last_entry(const std::filesystem::path& ledger_file) {
  std::optional<LedgerEntry> last;
  read_ledger_backwards(ledger_file, /*past_unfinished=*/false, [&](LedgerEntry&& e) {
    last = std::move(e);
    return false;
  });
  return last;
}

// How many entries past the recorded head bring_manifest_head_forward looks
// for: a crash leaves one, and a ledger written before the head was kept up
// to date a few.
constexpr size_t kMostEntriesPastHead = 1024;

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

Status<ContextError> bring_manifest_head_forward(const ProjectPaths& paths) {
  auto read = reread_manifest(paths.manifest_file);
  if (!read.ok() || !read.value()) return {};  // the caller reports what is wrong with it
  WorkManifest manifest = std::move(*read.value());
  const std::uint64_t sequence = manifest.current_sequence;
  const std::optional<std::string>& head = manifest.current_head_hash;
  if (sequence > 0 && !head) return {};  // no recorded entry to start from

  // The entries past the recorded head, last first, read back from the end
  // until the head itself is met.
  std::vector<LedgerEntry> past;
  bool head_met = false;
  const BackwardRead ended =
      read_ledger_backwards(paths.ledger_file, /*past_unfinished=*/true, [&](LedgerEntry&& e) {
        if (head && e.entry_hash == *head) {
          head_met = e.causal_position == sequence - 1;
          return false;
        }
        // Back before where the head should stand: it is not there.
        if (e.causal_position < sequence) return false;
        past.push_back(std::move(e));
        return past.size() <= kMostEntriesPastHead;
      });
  const bool found = sequence == 0 ? ended == BackwardRead::ReachedStart : head_met;
  if (!found || past.empty()) return {};

  // Forward from the head, as far as each entry verifies as the next.
  std::optional<std::string> parent = head;
  std::uint64_t position = sequence;
  for (auto it = past.rbegin(); it != past.rend(); ++it) {
    if (!verifies_as_next(manifest.contributors, parent, position, *it)) break;
    parent = it->entry_hash;
    ++position;
  }
  if (position == sequence) return {};
  manifest.current_head_hash = parent;
  manifest.current_sequence = position;
  if (auto written = write_manifest(paths.manifest_file, manifest); !written.ok()) {
    return fail(with_context(std::move(written).error(),
                             "failed to update " + path_text(paths.manifest_file)));
  }
  return {};
}

namespace {

Result<LedgerEntry, ContextError> append_locked(const ProjectPaths& paths, WorkManifest& manifest,
                                                std::string_view contributor_id,
                                                const SigningKey& signing_key, EntryDraft new_entry,
                                                std::chrono::nanoseconds lock_timeout) {
  const std::filesystem::path& ledger_file = paths.ledger_file;
  if (auto field = non_utf8_field(contributor_id, new_entry)) {
    return fail(ContextError::message("the entry's " + *field +
                                      " is not valid UTF-8 text; refusing to sign it"));
  }
  auto lock = acquire_lock(ledger_file, lock_timeout);
  if (!lock.ok()) return fail(ledger_lock_failure(std::move(lock).error(), ledger_file));
  // From here the lock is released when `lock` goes out of scope.
  tidy_store_folder(paths);
  // A head left behind by a crash is moved on first: should this append be
  // cut short too, the head lags by this one entry alone.
  KS_TRY(bring_manifest_head_forward(paths));

  // The end of the ledger is enough when it agrees with the head
  // manifest.json records: the last entry's hash is the recorded head and
  // its position the one before the recorded count. Otherwise, and for
  // anything the end alone can't settle, the whole ledger is read, and its
  // faults are reported in the order they always were.
  const std::optional<LedgerEntry> last = read_last_entry(ledger_file);
  bool existed = true;
  std::optional<LedgerRead> whole;
  const auto read_whole = [&]() -> Status<ContextError> {
    // Only "no such file" means the ledger is new; any other failure to look
    // at it stops the append, so a chain is never restarted at position 0.
    struct stat st;
    if (::lstat(ledger_file.c_str(), &st) != 0) {
      IoError e = IoError::from_errno(errno);
      if (!e.not_found()) {
        return fail(with_context(CoreError::io(ledger_file, std::move(e)),
                                 "failed to read " + path_text(ledger_file)));
      }
      existed = false;
    }
    auto read = read_ledger(ledger_file);
    if (!read.ok()) {
      return fail(
          with_context(std::move(read).error(), "failed to read " + path_text(ledger_file)));
    }
    if (read->incomplete_tail) {
      return fail(ContextError::message(
          "ledger has an unrepaired trailing incomplete line; this should have been handled "
          "before appending"));
    }
    whole = std::move(read).value();
    return {};
  };
  if (!last) KS_TRY(read_whole());

  // The manifest is re-read here so that contributors another writer added
  // since the caller loaded it are kept.
  auto on_disk = reread_manifest(paths.manifest_file);
  if (!on_disk.ok()) {
    if (!whole) KS_TRY(read_whole());
    return fail(std::move(on_disk).error());
  }
  WorkManifest updated = merged_manifest(std::move(on_disk).value(), manifest);
  if (auto signer = check_signer(updated, contributor_id, signing_key); !signer.ok()) {
    if (!whole) KS_TRY(read_whole());
    return fail(std::move(signer).error());
  }
  const bool end_agrees = last && updated.current_sequence > 0 &&
                          last->causal_position == updated.current_sequence - 1 &&
                          updated.current_head_hash == last->entry_hash;
  if (!whole && !end_agrees) KS_TRY(read_whole());

  std::uint64_t position;
  std::optional<std::string> parent;
  std::optional<std::string> previous_time;
  if (whole) {
    // Lines taken off the end of the ledger: appending now would write over
    // the only trace of them, the head manifest.json records.
    const std::vector<LedgerEntry>& entries = whole->entries;
    if (auto gap = check_manifest_head(updated, entries)) {
      return fail(ContextError::message(fmt_manifest_head_gap(*gap))
                      .context("refusing to append to " + path_text(ledger_file) +
                               " until the missing entries are restored or the ledger's end is "
                               "accepted"));
    }
    position = entries.size();
    if (!entries.empty()) {
      parent = entries.back().entry_hash;
      previous_time = entries.back().timestamp_local;
    }
  } else {
    position = updated.current_sequence;
    parent = last->entry_hash;
    previous_time = last->timestamp_local;
  }

  auto entry_id = new_uuid_v4();
  if (!entry_id.ok()) return fail(ContextError(std::move(entry_id).error()));

  LedgerEntry entry;
  entry.entry_id = std::move(entry_id).value();
  entry.contributor_id = std::string(contributor_id);
  entry.causal_position = position;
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

Result<std::optional<ManifestHeadGap>, ContextError> accept_end_locked(
    const ProjectPaths& paths, std::chrono::nanoseconds lock_timeout) {
  const std::filesystem::path& ledger_file = paths.ledger_file;
  auto lock = acquire_lock(ledger_file, lock_timeout);
  if (!lock.ok()) return fail(ledger_lock_failure(std::move(lock).error(), ledger_file));
  tidy_store_folder(paths);
  auto read = read_ledger(ledger_file);
  if (!read.ok()) {
    return fail(with_context(std::move(read).error(), "failed to read " + path_text(ledger_file)));
  }
  if (read->incomplete_tail) {
    return fail(ContextError::message(
        "ledger has an unrepaired trailing incomplete line; this should have been handled "
        "before appending"));
  }
  KS_ASSIGN_OR_RETURN(std::optional<WorkManifest> on_disk, reread_manifest(paths.manifest_file));
  if (!on_disk) {
    return fail(with_context(CoreError::io(paths.manifest_file, IoError::from_errno(ENOENT)),
                             "failed to load " + path_text(paths.manifest_file)));
  }
  const std::vector<LedgerEntry>& entries = read->entries;
  auto gap = check_manifest_head(*on_disk, entries);
  if (!gap) return std::optional<ManifestHeadGap>();
  on_disk->current_sequence = entries.size();
  on_disk->current_head_hash =
      entries.empty() ? std::nullopt : std::optional<std::string>(entries.back().entry_hash);
  if (auto written = write_manifest(paths.manifest_file, *on_disk); !written.ok()) {
    return fail(with_context(std::move(written).error(),
                             "failed to update " + path_text(paths.manifest_file)));
  }
  release_lock(std::move(lock).value());
  return gap;
}

}  // namespace

Result<LedgerEntry, ContextError> append_entry(const ProjectPaths& paths, WorkManifest& manifest,
                                               std::string_view contributor_id,
                                               const SigningKey& signing_key, EntryDraft new_entry,
                                               std::chrono::nanoseconds lock_timeout) {
  return out_of_memory_as_error(
      [&] {
        return append_locked(paths, manifest, contributor_id, signing_key, std::move(new_entry),
                             lock_timeout);
      },
      [&](IoError e) {
        return with_context(CoreError::io(paths.ledger_file, std::move(e)),
                            "failed to append to " + path_text(paths.ledger_file));
      });
}

Result<std::optional<ManifestHeadGap>, ContextError> accept_ledger_end(
    const ProjectPaths& paths, std::chrono::nanoseconds lock_timeout) {
  return out_of_memory_as_error([&] { return accept_end_locked(paths, lock_timeout); },
                                [&](IoError e) {
                                  return with_context(
                                      CoreError::io(paths.ledger_file, std::move(e)),
                                      "failed to read " + path_text(paths.ledger_file));
                                });
}

}  // namespace kestrove
