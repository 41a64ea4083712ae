#include "jobs/checkpoint_job.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "core/blob_store.h"
#include "core/entry_builder.h"
#include "core/file_classify.h"
#include "core/hash.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/ledger.h"
#include "core/project_state.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace kestrove::gui {
namespace {

struct TakeHook {
  std::mutex mutex;
  TakeFileHook hook;
};

TakeHook& take_hook() {
  static TakeHook* h = new TakeHook;  // workers may still run during exit
  return *h;
}

void file_taken(const std::filesystem::path& file) {
  TakeFileHook hook;
  {
    TakeHook& h = take_hook();
    const std::lock_guard lock(h.mutex);
    hook = h.hook;
  }
  if (hook) hook(file);
}

// A file's last-write time in nanoseconds since the epoch; wide enough for
// any time a file system reports.
__int128 mtime_ns(const struct stat& st) {
  return static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

__int128 now_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<__int128>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct FileState {
  off_t size = 0;
  __int128 mtime = 0;
  bool operator==(const FileState&) const = default;
};

// The size and modification time of `file` (links followed), or the warning
// that it could not be looked at.
bool look_at(const std::filesystem::path& file, FileState& out) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    print_warning("failed to check whether " + path_text(file) + " is still being written: " +
                  CoreError::io(file, IoError::from_errno(errno)).message());
    return false;
  }
  out = FileState{st.st_size, mtime_ns(st)};
  return true;
}

// The warning and output lines a core routine wrote into string streams,
// passed on to the jobs' own streams.
void forward_lines(const std::ostringstream& warnings, const std::ostringstream& output) {
  forward_warnings(warnings.str());
  std::string_view rest = output.view();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    print_output_line(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

struct Captured {
  LedgerEntry entry;
  size_t file_count = 0;
  std::vector<std::string> unread;  // what was left out, as the take names files
};

// What the take could not read, in path order, each once, with its warning
// line printed; named as the take names the files it captures.
std::vector<std::string> name_unreadable(const std::filesystem::path& folder,
                                         std::vector<UnreadablePath> unreadable) {
  std::stable_sort(
      unreadable.begin(), unreadable.end(),
      [](const UnreadablePath& a, const UnreadablePath& b) { return a.path < b.path; });
  std::vector<std::string> names;
  for (size_t i = 0; i < unreadable.size(); ++i) {
    const UnreadablePath& u = unreadable[i];
    if (i > 0 && unreadable[i - 1].path == u.path) continue;
    print_warning("could not read " + path_text(u.path) +
                  ", so this take leaves it out: " + CoreError::io(u.path, u.error).message());
    names.push_back(relative_local_path(folder, u.path));
  }
  return names;
}

Result<Captured, ContextError> checkpoint(const CheckpointRequest& request) {
  // A take needs none of the history: append_entry reads the ledger's end
  // itself, so its cost does not grow with the history.
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(request.folder, LedgerLoad::TailOnly));
  {
    std::ostringstream warnings;
    auto repaired = repair_ledger_tail(state, warnings);
    forward_warnings(warnings.str());
    if (!repaired.ok()) return fail(std::move(repaired).error());
  }

  // The key text is wiped as soon as it is parsed; the parsed key zeroes
  // itself when this function returns, on every path.
  KS_ASSIGN_OR_RETURN(SigningIdentity identity, find_signing_key(state.manifest.contributors));
  auto parsed = parse_signing_key(identity.private_key.view());
  wipe_secret(identity.private_key);
  if (!parsed.ok()) return fail(ContextError(std::move(parsed).error()));
  const SigningKey signing_key = std::move(parsed).value();

  std::vector<UnreadablePath> unreadable = request.unreadable;
  KS_ASSIGN_OR_RETURN(std::vector<std::filesystem::path> files,
                      list_daw_project_files(state.paths.folder, &unreadable));
  std::vector<std::string> unread = name_unreadable(state.paths.folder, std::move(unreadable));
  files.insert(files.end(), request.extra_files.begin(), request.extra_files.end());
  if (files.empty()) {
    return fail(ContextError::message("no known DAW project files found in " +
                                      path_text(state.paths.folder)));
  }

  const bool keep_copies = request.keep_copies.value_or(state.config.retention_policy.store_blobs);
  // Copies a take left unfinished when its program ended go first, unless a
  // take is under way now.
  remove_unfinished_copies(state.paths);

  // A copy found already stored is not written again: the entry relies on
  // it, so no removal may delete it until the entry is in the ledger.
  std::optional<LockFile> objects_lock;
  if (keep_copies) {
    KS_ASSIGN_OR_RETURN(LockFile held, lock_objects(state.paths, LockMode::Shared));
    objects_lock = std::move(held);
  }

  EntryDraft draft;
  draft.event_type = EventType::ManualCheckpoint;
  draft.notes = request.note;
  for (const std::filesystem::path& file : files) {
    wait_until_settled(file);
    FileHash hash;
    if (keep_copies) {
      auto stored = hash_and_store_file(file, state.paths.objects_dir);
      if (!stored.ok()) {
        return fail(with_context(std::move(stored).error(),
                                 "failed to store a copy of " + path_text(file)));
      }
      hash = std::move(stored).value();
    } else {
      auto hashed = hash_file(file);
      if (!hashed.ok()) {
        return fail(with_context(std::move(hashed).error(), "failed to hash " + path_text(file)));
      }
      hash = std::move(hashed).value();
    }
    auto ref_id = new_uuid_v4();
    if (!ref_id.ok()) {
      return fail(ContextError(std::move(ref_id).error())
                      .context("failed to read the system's random source"));
    }
    ContentReference ref;
    ref.ref_id = std::move(ref_id).value();
    ref.content_type = classify_extension(path_extension(file).value_or(""));
    ref.sha256_hash = std::move(hash.sha256);
    ref.byte_size = hash.byte_size;
    ref.storage.location = keep_copies ? "blob_store" : "local_only";
    ref.storage.local_path = relative_local_path(state.paths.folder, file);
    ref.storage.encrypted = false;
    draft.content_refs.push_back(std::move(ref));
    file_taken(file);
  }

  DawContext daw;
  daw.os = std::string(kDawContextOs);
  for (const ContentReference& ref : draft.content_refs) {
    if (ref.content_type != ContentType::DawSession) continue;
    const auto ext =
        file_name_extension(std::filesystem::path(ref.storage.local_path).filename().native());
    if (!ext) continue;
    if (auto name = daw_name_for_extension(*ext)) {
      daw.daw_name = std::string(*name);
      break;
    }
  }
  draft.daw_context = std::move(daw);

  KS_ASSIGN_OR_RETURN(LedgerEntry entry,
                      append_entry(state.paths, state.manifest, identity.contributor.contributor_id,
                                   signing_key, std::move(draft)));
  objects_lock.reset();  // the entry names its copies now

  if (keep_copies) {
    std::ostringstream output, warnings;
    check_storage_milestone(state.paths, state.config, output, warnings);
    forward_lines(warnings, output);
  }
  return Captured{std::move(entry), files.size(), std::move(unread)};
}

}  // namespace

void wait_until_settled(const std::filesystem::path& file, const SettleTiming& timing) {
  FileState last;
  if (!look_at(file, last)) return;
  const __int128 age = now_ns() - last.mtime;
  if (age >= static_cast<__int128>(timing.fresh.count())) return;  // negative: in the future

  const auto start = std::chrono::steady_clock::now();
  int unchanged = 0;
  for (;;) {
    std::this_thread::sleep_for(timing.poll);
    FileState now;
    if (!look_at(file, now)) return;
    if (now != last) {
      last = now;
      unchanged = 0;
    } else if (unchanged == 1) {
      return;  // two looks in a row found no change
    } else {
      unchanged = 1;
    }
    if (std::chrono::steady_clock::now() - start >= timing.limit) {
      print_warning(path_text(file) +
                    " was still changing when checkpointed (may have been captured mid-write); if "
                    "this checkpoint looks wrong, check the file and checkpoint again");
      return;
    }
  }
}

std::string relative_local_path(const std::filesystem::path& folder,
                                const std::filesystem::path& file) {
  const auto resolved = [](const std::filesystem::path& p) {
    char* real = ::realpath(p.c_str(), nullptr);
    if (real == nullptr) return p;
    std::filesystem::path out(real);
    ::free(real);
    return out;
  };
  const std::filesystem::path base = resolved(folder);
  const std::filesystem::path target = resolved(file);
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end() && t != target.end(); ++b, ++t) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
    if (*b != *t) return path_text(file);
  }
  if (b != base.end() && !(b->empty() && std::next(b) == base.end())) return path_text(file);
  if (t == target.end()) return path_text(file);  // the folder itself
  std::filesystem::path rest;
  for (; t != target.end(); ++t) rest /= *t;
  return path_text(rest);
}

void set_take_file_hook(TakeFileHook hook) {
  TakeHook& h = take_hook();
  const std::lock_guard lock(h.mutex);
  h.hook = std::move(hook);
}

void run_checkpoint_job(JobSender sender, CheckpointRequest request) {
  auto captured = checkpoint(request);
  if (!captured.ok()) {
    sender.send(JobResult::Checkpointed{fail(std::move(captured).error())});
    return;
  }
  JobMessage message;
  message.message = "Saved " + std::to_string(captured->file_count) + " file(s).";
  message.detail =
      "Saved and signed as ledger entry " + captured->entry.entry_hash.substr(0, 12) + ".";
  if (!captured->unread.empty()) {
    message.detail += " Could not be read, so not in this take: ";
    for (size_t i = 0; i < captured->unread.size(); ++i) {
      if (i > 0) message.detail += ", ";
      message.detail += captured->unread[i];
    }
    message.detail += ".";
  }
  sender.send(JobResult::Checkpointed{std::move(message)});
}

}  // namespace kestrove::gui
