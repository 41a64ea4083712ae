#include "views/overview/overview_summary.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/file_classify.h"
#include "core/ledger.h"
#include "core/pointer_file.h"
#include "core/project_state.h"
#include "core/registry.h"
#include "core/store_paths.h"
#include "core/utf8.h"
#include "jobs/verification_jobs.h"
#include "theme/time_text.h"

namespace kestrove::gui {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

void add_saturating(std::uint64_t& total, std::uint64_t n) {
  total = n > kMax - total ? kMax : total + n;
}

// ---------------------------------------------------------------------------
// Files

// The status of `path`, links followed; nothing when it can't be read.
std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

Timestamp modified_at(const struct stat& st) {
  return Timestamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

// The latest modification time among `files` whose status can be read.
std::optional<Timestamp> latest_modification(const std::vector<fs::path>& files) {
  std::optional<Timestamp> latest;
  for (const fs::path& f : files) {
    const auto st = stat_of(f);
    if (!st) continue;
    const Timestamp t = modified_at(*st);
    if (!latest || t > *latest) latest = t;
  }
  return latest;
}

// The path with every link and dot resolved; nothing when it can't be.
std::optional<fs::path> canonical_path(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// The folder holding `folder_text`, when it has one and it is absolute. A
// trailing slash does not make another component: "/a/b/" lies in "/a".
std::optional<fs::path> absolute_parent(std::string_view folder_text) {
  while (folder_text.size() > 1 && folder_text.back() == '/') folder_text.remove_suffix(1);
  const fs::path folder(folder_text);
  if (!folder.has_relative_path()) return std::nullopt;  // "/" or ""
  fs::path parent = folder.parent_path();
  if (!parent.is_absolute()) return std::nullopt;
  return parent;
}

// Whole days from `then` to `now`, truncated toward zero.
std::int64_t whole_days_between(Timestamp then, Timestamp now) {
  std::int64_t secs = now.seconds - then.seconds;
  const std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - then.nanos;
  if (secs > 0 && nanos < 0) --secs;
  if (secs < 0 && nanos > 0) ++secs;
  return secs / 86400;
}

// ---------------------------------------------------------------------------
// Attention rows

AttentionItem item(const RegistryEntry& row, const std::string& name, AttentionKind kind) {
  AttentionItem it;
  it.project_path = row.project_path;
  it.name = name;
  it.kind = kind;
  it.urgent = kind == AttentionKind::FailedLastCheck || kind == AttentionKind::FolderMissing;
  return it;
}

AttentionItem folder_missing(const RegistryEntry& row, const std::string& name,
                             std::int64_t days_registered, const std::string& reason) {
  AttentionItem it = item(row, name, AttentionKind::FolderMissing);
  it.title_suffix = " can't be found";
  it.age = day_span_text(days_registered);
  it.detail =
      "Its folder isn't where this app last saw it. Nothing new can be signed until it's "
      "reachable again.";
  it.meta = fmt::format("{}: {}", lossy_utf8(row.project_path), reason);
  return it;
}

AttentionItem no_takes_yet(const RegistryEntry& row, const std::string& name,
                           std::int64_t days_registered) {
  AttentionItem it = item(row, name, AttentionKind::NoTakesYet);
  it.title_suffix = " has no takes yet";
  it.age = day_span_text(days_registered);
  it.detail =
      "It's been tracked since it was added but nothing has been signed. The record starts at "
      "the first take.";
  it.meta = fmt::format("Registered {}, still zero signed takes.", row.registered_at);
  return it;
}

AttentionItem unsigned_changes(const RegistryEntry& row, const std::string& name,
                               Timestamp modified, const std::string& take_time, Timestamp now) {
  AttentionItem it = item(row, name, AttentionKind::UnsignedChanges);
  it.title_suffix = " has unsigned changes";
  it.age = day_span_text(std::max<std::int64_t>(0, whole_days_between(modified, now)));
  it.detail =
      "The project file changed after the last signed take. Sign again to bring the record up "
      "to date.";
  it.meta = fmt::format("Project file modified {}, last signed take {}.",
                        format_utc_rfc3339(modified), take_time);
  return it;
}

AttentionItem failed_last_check(const RegistryEntry& row, const std::string& name,
                                const VerificationHistory& history, Timestamp now) {
  AttentionItem it = item(row, name, AttentionKind::FailedLastCheck);
  const std::string problem = history.last_verified_detail.value_or("a problem was found");
  std::int64_t days = 0;
  if (history.last_verified_at) {
    days = local_day_number(*history.last_verified_at, now).value_or(0);
  }
  it.title_suffix = " failed its last check";
  it.age = day_span_text(days);
  it.detail = fmt::format("The last check found a problem: {}", problem);
  it.meta = fmt::format("Last checked {}: {}", history.last_verified_at.value_or("unknown time"),
                        problem);
  return it;
}

AttentionItem not_checked_recently(const RegistryEntry& row, const std::string& name,
                                   const std::optional<std::string>& last_verified_at,
                                   std::optional<std::int64_t> days) {
  AttentionItem it = item(row, name, AttentionKind::NotCheckedRecently);
  it.title_suffix = " hasn't been checked recently";
  it.age = days ? day_span_text(*days) : std::string("never");
  it.detail =
      "Its signature history hasn't been verified in the last 30 days. A quick check confirms "
      "nothing has changed since it was signed.";
  it.meta = last_verified_at ? fmt::format("Last checked {}.", *last_verified_at)
                             : std::string("Never checked.");
  return it;
}

AttentionItem key_not_backed_up(const RegistryEntry& row, const std::string& name,
                                const Contributor& holder, Timestamp now) {
  AttentionItem it = item(row, name, AttentionKind::KeyNotBackedUp);
  it.title_suffix = "'s key has no backup";
  it.age = day_span_text(local_day_number(holder.key_created_at, now).value_or(0));
  it.detail =
      "If this computer's secure storage were lost, there'd be no way to keep signing as this "
      "identity \u2014 a new key would start a visibly separate stretch of history.";
  it.meta = fmt::format("Key created {}, never backed up.", holder.key_created_at);
  return it;
}

// ---------------------------------------------------------------------------
// One session

// What one registry row adds to the summary.
struct SessionFigures {
  std::vector<AttentionItem> items;
  // Whole days since the newest take, when there is a take with a readable time.
  std::optional<std::int64_t> newest_take_days;
  std::uint64_t takes_this_month = 0;
  std::uint64_t packs_this_month = 0;
  std::uint64_t audio_bytes = 0;
  std::uint64_t project_bytes = 0;
  std::uint64_t ledger_bytes = 0;
  // The folder's canonical path, when it can be resolved: a tracked folder.
  std::optional<fs::path> canonical_folder;
};

bool within_month(std::string_view time_text, Timestamp now) {
  const auto days = local_day_number(time_text, now);
  return days && *days < 30;
}

void add_unsigned_changes(const RegistryEntry& row, const std::string& name,
                          const ProjectState& state, const std::string& newest_time, Timestamp now,
                          SessionFigures& out) {
  const auto take_time = parse_rfc3339(newest_time);
  if (!take_time) return;
  auto files = list_daw_project_files(state.paths.folder);
  if (!files.ok()) return;
  const auto modified = latest_modification(files.value());
  if (!modified || !(*modified > take_time->instant)) return;
  out.items.push_back(unsigned_changes(row, name, *modified, newest_time, now));
}

// The names in `objects_dir` that are files (links followed); nothing when
// the folder can't be listed for another reason than its absence.
std::optional<std::unordered_set<std::string>> list_object_files(const fs::path& objects_dir) {
  std::unordered_set<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(objects_dir.c_str()));
  if (!dir) {
    if (IoError::from_errno(errno).not_found()) return names;
    return std::nullopt;
  }
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir.get());
    if (!ent) {
      if (errno != 0) return std::nullopt;  // cut short: look the names up instead
      break;
    }
    bool file = ent->d_type == DT_REG;
    if (ent->d_type == DT_LNK || ent->d_type == DT_UNKNOWN) {
      struct stat st;
      file = ::fstatat(::dirfd(dir.get()), ent->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode);
    }
    if (file) names.insert(ent->d_name);
  }
  return names;
}

// Bytes of the saved copies still in the object store, one per fingerprint,
// the first reference to it deciding its kind and size. Fed the references as
// the ledger streams by: what it keeps is the object store's listing, whose
// names leave it as they are counted, not the fingerprints seen. A fingerprint
// that is not an object name is never joined to the folder: it counts as a
// copy that is missing.
class StoredCopies {
 public:
  explicit StoredCopies(const fs::path& objects_dir)
      : objects_dir_(objects_dir), uncounted_(list_object_files(objects_dir)) {}

  void add(const ContentReference& ref, SessionFigures& out) {
    if (!is_object_name(ref.sha256_hash)) return;
    bool present = false;
    if (uncounted_) {
      present = uncounted_->erase(ref.sha256_hash) != 0;
    } else if (seen_.insert(ref.sha256_hash).second) {
      // The folder could not be listed: each name is looked up once.
      auto found = is_file_in(objects_dir_, ref.sha256_hash);
      present = found.ok() && found.value();
    }
    if (!present) return;
    const bool audio =
        ref.content_type == ContentType::AudioBounce || ref.content_type == ContentType::Stem;
    add_saturating(audio ? out.audio_bytes : out.project_bytes, ref.byte_size);
  }

 private:
  const fs::path& objects_dir_;
  std::optional<std::unordered_set<std::string>> uncounted_;
  std::unordered_set<std::string> seen_;
};

SessionFigures read_session(const RegistryEntry& row, const fs::path& store_root, Timestamp now) {
  SessionFigures out;
  out.canonical_folder = canonical_path(fs::path(row.project_path));
  const std::string name = session_display_name(row.title, row.project_path);
  const std::int64_t days_registered = local_day_number(row.registered_at, now).value_or(0);

  // The history is not held: its entries are taken as they stream by.
  auto loaded = load_project_state(fs::path(row.project_path), store_root, LedgerLoad::TailOnly);
  if (!loaded.ok()) {
    out.items.push_back(folder_missing(row, name, days_registered, loaded.error().display()));
    return out;
  }
  const ProjectState& state = loaded.value();

  SessionFigures copies;
  StoredCopies stored(state.paths.objects_dir);
  std::optional<std::string> newest_time;
  std::uint64_t takes_this_month = 0;
  auto streamed = visit_ledger(state.paths.ledger_file, [&](LedgerEntry&& e, bool) {
    for (const ContentReference& ref : e.content_refs) stored.add(ref, copies);
    if (!is_take(e.event_type)) return;
    if (within_month(e.timestamp_local, now)) ++takes_this_month;
    newest_time = std::move(e.timestamp_local);
  });
  if (!streamed.ok()) {
    // As a session whose state can't be loaded: nothing of it is counted
    // (what the stream counted is in `copies`, left behind).
    const ContextError failure = with_context(
        std::move(streamed).error(), "failed to read " + path_text(state.paths.ledger_file));
    out.items.push_back(folder_missing(row, name, days_registered, failure.display()));
    return out;
  }

  if (!newest_time) {
    if (days_registered >= 3) out.items.push_back(no_takes_yet(row, name, days_registered));
  } else {
    out.newest_take_days = local_day_number(*newest_time, now);
    if (out.newest_take_days) out.takes_this_month = takes_this_month;

    add_unsigned_changes(row, name, state, *newest_time, now, out);

    const VerificationHistory& history = state.config.verification_history;
    if (history.last_verified_ok == false) {
      out.items.push_back(failed_last_check(row, name, history, now));
    } else {
      std::optional<std::int64_t> days;
      if (history.last_verified_at) days = local_day_number(*history.last_verified_at, now);
      if (!days || *days >= 30) {
        out.items.push_back(not_checked_recently(row, name, history.last_verified_at, days));
      }
    }

    const auto& contributors = state.manifest.contributors;
    if (!contributors.empty() && !contributors.back().key_backed_up_at) {
      out.items.push_back(key_not_backed_up(row, name, contributors.back(), now));
    }
  }

  for (const std::string& built : state.config.evidence_pack_builds) {
    if (within_month(built, now)) add_saturating(out.packs_this_month, 1);
  }
  out.audio_bytes = copies.audio_bytes;
  out.project_bytes = copies.project_bytes;
  if (const auto st = stat_of(state.paths.ledger_file)) {
    out.ledger_bytes = static_cast<std::uint64_t>(st->st_size);
  }
  return out;
}

// A row that could not be read at all (the reader itself failed, which only
// running out of memory should cause) still shows, with the reason.
SessionFigures unreadable_session(const RegistryEntry& row, const char* reason, Timestamp now) {
  SessionFigures out;
  out.items.push_back(folder_missing(row, session_display_name(row.title, row.project_path),
                                     local_day_number(row.registered_at, now).value_or(0), reason));
  return out;
}

// ---------------------------------------------------------------------------
// Found folders

// A subfolder of a tracked folder's parent, not yet checked for project files.
struct Candidate {
  fs::path path;
  std::string path_text;
  std::string name;
};

// The subfolders (links followed) of `parent` whose path is not ignored
// (`ignored` holds paths byte for byte); nothing when `parent` can't be listed.
std::optional<std::vector<Candidate>> list_candidates(
    const fs::path& parent, const std::unordered_set<std::string>& ignored) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(parent.c_str()));
  if (!dir) return std::nullopt;
  std::vector<Candidate> out;
  for (;;) {
    const dirent* ent = ::readdir(dir.get());
    if (!ent) break;
    const std::string_view entry_name(ent->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir.get()), ent->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    Candidate c;
    c.path = parent / ent->d_name;
    if (ignored.count(c.path.native()) != 0) continue;
    c.path_text = path_text(c.path);
    c.name = lossy_utf8(entry_name);
    out.push_back(std::move(c));
  }
  return out;
}

// Whether `folder`'s pointer file names one of the registered sessions: the
// folder is that session's, wherever the registry says it is.
bool holds_registered_pointer(const fs::path& folder,
                              const std::unordered_set<std::string>& work_ids) {
  auto pointer = read_pointer_file(folder / kPointerFileName);
  return pointer.ok() && work_ids.count(pointer->work_id) != 0;
}

std::optional<FoundSessionFolder> check_candidate(const Candidate& c,
                                                  const std::set<fs::path>& tracked,
                                                  const std::unordered_set<std::string>& work_ids,
                                                  Timestamp now) {
  const auto canonical = canonical_path(c.path);
  if (!canonical || tracked.count(*canonical) != 0) return std::nullopt;
  auto files = list_daw_project_files(c.path);
  if (!files.ok() || files.value().empty()) return std::nullopt;
  const bool holds_pointer = has_pointer_file(c.path);
  if (holds_pointer && holds_registered_pointer(c.path, work_ids)) return std::nullopt;
  FoundSessionFolder found;
  found.holds_pointer = holds_pointer;
  found.path = c.path_text;
  found.name = c.name;
  found.folder = c.path;
  if (const auto ext = path_extension(files.value().front())) {
    if (const auto daw = daw_name_for_extension(*ext)) found.daw = std::string(*daw);
  }
  const auto modified = latest_modification(files.value());
  found.touched =
      modified ? relative_time_text(format_utc_rfc3339(*modified), now) : "unknown time";
  return found;
}

// ---------------------------------------------------------------------------
// The pool

unsigned thread_budget(unsigned requested, std::size_t jobs) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned wanted = requested == 0 ? cores : std::min(requested, cores);
  return static_cast<unsigned>(std::min<std::size_t>(wanted, std::max<std::size_t>(jobs, 1)));
}

// Runs work(i) for every i below `count` on up to `threads` threads, the
// calling one included. `work` must not throw. When a helper thread can't be
// started, the threads already running share its part.
template <class F>
void run_on_pool(std::size_t count, unsigned threads, const F& work) {
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (unsigned k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(drain);
    } catch (...) {  // no thread to be had: the ones running share its part
      break;
    }
  }
  drain();
  for (std::thread& t : helpers) t.join();
}

}  // namespace

std::uint64_t history_bytes(const OverviewSummary& summary) {
  std::uint64_t total = summary.audio_bytes;
  add_saturating(total, summary.project_bytes);
  add_saturating(total, summary.ledger_bytes);
  return total;
}

std::string day_span_text(std::int64_t days) {
  if (days == 0) return "today";
  if (days == 1) return "1 day";
  if (days < 14) return fmt::format("{} days", days);
  return fmt::format("{} weeks", days / 7);
}

OverviewSummary compute_overview_summary(const OverviewInputs& inputs) {
  OverviewSummary summary;
  auto registry = load_registry(inputs.store_root / "registry.json");
  if (!registry.ok()) return summary;
  const std::vector<RegistryEntry>& rows = registry.value().projects;
  const Timestamp now = inputs.now;

  // Every session on the pool, each into its own slot; folded in row order.
  std::vector<SessionFigures> figures(rows.size());
  run_on_pool(rows.size(), thread_budget(inputs.max_threads, rows.size()), [&](std::size_t i) {
    try {
      figures[i] = read_session(rows[i], inputs.store_root, now);
    } catch (const std::exception& e) {
      figures[i] = unreadable_session(rows[i], e.what(), now);
    } catch (...) {
      figures[i] = unreadable_session(rows[i], "unexpected failure", now);
    }
  });

  summary.sessions_tracked = rows.size();
  std::set<fs::path> tracked;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SessionFigures& f = figures[i];
    for (AttentionItem& it : f.items) summary.attention.push_back(std::move(it));
    if (f.newest_take_days) {
      const std::int64_t d = *f.newest_take_days;
      if (d < 30) add_saturating(summary.sessions_signed_this_month, 1);
      add_saturating(summary.takes_this_month, f.takes_this_month);
      if (!summary.longest_unsigned || d > summary.longest_unsigned->days) {
        summary.longest_unsigned =
            LongestUnsigned{session_display_name(rows[i].title, rows[i].project_path), d};
      }
    }
    add_saturating(summary.evidence_packs_this_month, f.packs_this_month);
    add_saturating(summary.audio_bytes, f.audio_bytes);
    add_saturating(summary.project_bytes, f.project_bytes);
    add_saturating(summary.ledger_bytes, f.ledger_bytes);
    if (f.canonical_folder) tracked.insert(std::move(*f.canonical_folder));
  }
  figures.clear();
  std::stable_sort(summary.attention.begin(), summary.attention.end(),
                   [](const AttentionItem& a, const AttentionItem& b) { return a.kind < b.kind; });

  // Folders beside the tracked ones.
  std::set<fs::path> parents;
  for (const RegistryEntry& row : rows) {
    if (auto parent = absolute_parent(row.project_path)) parents.insert(std::move(*parent));
  }
  std::unordered_set<std::string> ignored;
  for (const fs::path& path : inputs.ignored_found_paths) ignored.insert(path.native());
  std::unordered_set<std::string> work_ids;
  for (const RegistryEntry& row : rows) work_ids.insert(row.work_id);
  bool any_parent_listed = false;
  std::vector<Candidate> candidates;
  for (const fs::path& parent : parents) {
    auto listed = list_candidates(parent, ignored);
    if (!listed) continue;
    any_parent_listed = true;
    for (Candidate& c : *listed) candidates.push_back(std::move(c));
  }
  std::vector<std::optional<FoundSessionFolder>> found(candidates.size());
  run_on_pool(candidates.size(), thread_budget(inputs.max_threads, candidates.size()),
              [&](std::size_t i) {
                try {
                  found[i] = check_candidate(candidates[i], tracked, work_ids, now);
                } catch (...) {
                  found[i].reset();  // skipped, like any folder that can't be read
                }
              });
  for (auto& f : found) {
    if (f) summary.found_folders.push_back(std::move(*f));
  }
  // Equal names may come in any order; the path keeps it the same from run to
  // run (its bytes: names that are not UTF-8 can read alike).
  std::stable_sort(summary.found_folders.begin(), summary.found_folders.end(),
                   [](const FoundSessionFolder& a, const FoundSessionFolder& b) {
                     if (a.name != b.name) return a.name < b.name;
                     return a.folder.native() < b.folder.native();
                   });

  if (any_parent_listed) {
    Coverage c{summary.sessions_tracked, summary.sessions_tracked};
    add_saturating(c.total, summary.found_folders.size());
    summary.coverage = c;
  }
  return summary;
}

}  // namespace kestrove::gui
