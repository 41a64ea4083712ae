#include "views/session/session_view.h"

#include <time.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "jobs/verification_jobs.h"
#include "theme/time_text.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view capitalised_event_name(EventType type) {
  switch (type) {
    case EventType::SessionSave:
      return "SessionSave";
    case EventType::BounceExport:
      return "BounceExport";
    case EventType::ManualCheckpoint:
      return "ManualCheckpoint";
    case EventType::ConfigChange:
      return "ConfigChange";
    case EventType::KeyRotation:
      return "KeyRotation";
    case EventType::IdentityRecovery:
      return "IdentityRecovery";
  }
  return "ManualCheckpoint";
}

HistoryRowKind row_kind(EventType type) {
  switch (type) {
    case EventType::ConfigChange:
      return HistoryRowKind::SettingsChanged;
    case EventType::KeyRotation:
      return HistoryRowKind::MovedToNewMachine;
    case EventType::IdentityRecovery:
      return HistoryRowKind::NewKeyAfterLoss;
    default:
      return HistoryRowKind::TakeSigned;
  }
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

const Contributor* find_contributor(const SessionView& view, const ProjectState& state,
                                    const std::string& id) {
  const auto it = view.contributor_index.find(id);
  if (it == view.contributor_index.end()) return nullptr;
  if (it->second >= state.manifest.contributors.size()) return nullptr;
  return &state.manifest.contributors[it->second];
}

constexpr std::string_view kRepairedNote =
    "A save was cut off mid-write \u2014 the incomplete part was discarded automatically. Nothing "
    "saved before it was affected.";

}  // namespace

float history_row_content_height(bool has_note, bool has_files) {
  float h = has_note ? 43.0f : 23.0f;
  if (has_files) h += 17;
  return std::max(h, 30.0f);
}

std::string recorded_file_name(std::string_view local_path) {
  std::string_view rest = local_path;
  // A Windows prefix names no file: a UNC share (\\server\share) or a drive.
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    rest.remove_prefix(2);
    for (int part = 0; part < 2 && !rest.empty(); ++part) {
      std::size_t i = 0;
      while (i < rest.size() && !is_separator(rest[i])) ++i;
      rest.remove_prefix(i);
      while (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
    }
  } else if (rest.size() >= 2 && rest[1] == ':' &&
             ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
  }
  // The last component that is not "." (trailing separators don't count).
  std::string_view last;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i])) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    const std::string_view part = rest.substr(start, i - start);
    if (!part.empty() && part != ".") last = part;
  }
  if (last.empty() || last == "..") return std::string(local_path);
  return std::string(last);
}

std::string signed_by_text(const std::vector<std::string>& names) {
  std::string out = "Signed by ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

std::string take_count_text(std::uint64_t takes) {
  return fmt::format("{} take{}", takes, takes == 1 ? "" : "s");
}

std::string local_date_text(std::string_view rfc3339) {
  const auto parsed = parse_rfc3339(rfc3339);
  if (!parsed) return std::string(rfc3339);
  const time_t secs = static_cast<time_t>(parsed->instant.seconds);
  struct tm tm {};
  if (localtime_r(&secs, &tm) == nullptr) return std::string(rfc3339);
  return fmt::format("{} {} {}", tm.tm_mday, kMonths[tm.tm_mon],
                     static_cast<long long>(tm.tm_year) + 1900);
}

SessionView build_session_view(const ProjectState& state, const std::string& folder,
                               std::uint64_t generation) {
  SessionView view;
  view.generation = generation;
  view.folder = folder;
  view.source = &state;
  view.source_entries = state.ledger.entries.size();
  view.display_name = session_display_name(state.manifest.title, folder);

  const auto& contributors = state.manifest.contributors;
  for (std::size_t i = 0; i < contributors.size(); ++i) {
    view.contributor_index[contributors[i].contributor_id] = i;  // the later one wins
    const std::string& name = contributors[i].display_name;
    if (std::find(view.signer_names.begin(), view.signer_names.end(), name) ==
        view.signer_names.end()) {
      view.signer_names.push_back(name);
    }
  }

  const auto& entries = state.ledger.entries;
  // One walk over the entries, newest first (a long history is more than the
  // processor's caches hold, so it is read once): the rows, the takes and the
  // covered files.
  view.rows.reserve(entries.size() + 1);
  if (state.ledger.incomplete_tail) {
    view.rows.push_back(HistoryRowPlan{HistoryRowKind::RepairedSave, 0, 0, true, false});
  }
  // Covered files: the first entry of the walk that names a path is the
  // newest to capture it and gives its record. Takes mostly capture the same
  // files in the same order, so each reference is first compared with the
  // one at its place in the entry walked before, and looked up only when it
  // differs.
  std::unordered_map<std::string_view, std::size_t> by_path;
  std::vector<CoveredFile> files;
  std::vector<std::size_t> previous;  // file index of each reference of the last entry walked
  std::vector<std::size_t> current;
  std::uint64_t takes_after = 0;  // takes newer than the entry walked
  for (std::size_t e = entries.size(); e-- > 0;) {
    const LedgerEntry& entry = entries[e];
    // The references and their paths live apart from the entries: ask for
    // those of entries a little further on before they are needed.
    if (e >= 16) __builtin_prefetch(entries[e - 16].content_refs.data());
    if (e >= 8) {
      for (const ContentReference& ahead : entries[e - 8].content_refs) {
        __builtin_prefetch(ahead.storage.local_path.data());
      }
    }
    HistoryRowPlan row;
    row.kind = row_kind(entry.event_type);
    row.entry = e;
    // Counted from the newest for now; numbered from the oldest below.
    if (is_take(entry.event_type)) row.take_number = ++takes_after;
    row.has_note = entry.notes.has_value() && !entry.notes->empty();
    row.has_files = !entry.content_refs.empty();
    view.rows.push_back(row);

    current.clear();
    for (std::size_t k = 0; k < entry.content_refs.size(); ++k) {
      const ContentReference& ref = entry.content_refs[k];
      const std::string_view path = ref.storage.local_path;
      std::size_t index = 0;
      if (k < previous.size() && files[previous[k]].local_path == path) {
        index = previous[k];
      } else {
        auto [it, added] = by_path.try_emplace(path, files.size());
        if (added) {
          files.push_back(
              CoveredFile{ref.storage.local_path, entry.timestamp_local, ref.byte_size, {}});
        }
        index = it->second;
      }
      current.push_back(index);
    }
    previous.swap(current);
  }
  // The first take of the ledger is take 1.
  view.take_count = takes_after;
  for (HistoryRowPlan& row : view.rows) {
    if (row.take_number != 0) row.take_number = takes_after - row.take_number + 1;
  }
  std::sort(files.begin(), files.end(),
            [](const CoveredFile& a, const CoveredFile& b) { return a.local_path < b.local_path; });
  for (CoveredFile& file : files) file.name = recorded_file_name(file.local_path);
  view.covered_files = std::move(files);

  view.head_gap = check_manifest_head(state.manifest, entries);
  if (view.head_gap) view.head_gap_text = fmt_manifest_head_gap(*view.head_gap);
  return view;
}

HistoryRowTexts history_row_texts(const SessionView& view, const ProjectState& state,
                                  const HistoryRowPlan& row, const Palette& p, Timestamp now) {
  HistoryRowTexts t;
  if (row.kind == HistoryRowKind::RepairedSave) {
    t.icon = IconKind::Warning;
    t.icon_color = p.warn;
    t.title = "Repaired an interrupted save";
    t.note = std::string(kRepairedNote);
    if (const auto& tail = state.ledger.incomplete_tail) {
      t.hover = fmt::format("truncated write at line {}: {}", tail->line_number, tail->error);
    }
    return t;
  }
  const LedgerEntry& entry = state.ledger.entries.at(row.entry);
  switch (row.kind) {
    case HistoryRowKind::TakeSigned:
      t.icon = IconKind::Link;
      t.icon_color = tint(p.ink, 0.3f);
      t.title = fmt::format("Take {} signed", row.take_number);
      break;
    case HistoryRowKind::SettingsChanged:
      t.icon = IconKind::Link;
      t.icon_color = tint(p.ink, 0.3f);
      t.title = "Settings changed";
      break;
    case HistoryRowKind::MovedToNewMachine:
      t.icon = IconKind::Key;
      t.icon_color = p.accent;
      t.badge_fill = tint(p.accent, 0.12f);
      t.title = "Moved to a new machine";
      break;
    case HistoryRowKind::NewKeyAfterLoss:
      t.icon = IconKind::Key;
      t.icon_color = p.accent;
      t.badge_fill = tint(p.accent, 0.12f);
      t.title = "Started a new key after a loss";
      break;
    case HistoryRowKind::RepairedSave:
      break;
  }
  const Contributor* signer = find_contributor(view, state, entry.contributor_id);
  std::string who = signer != nullptr ? signer->display_name : "someone";
  if (entry.event_type == EventType::KeyRotation) {
    const Contributor* next =
        entry.key_rotation ? find_contributor(view, state, entry.key_rotation->new_contributor_id)
                           : nullptr;
    const std::string machine =
        next != nullptr && next->device_label ? *next->device_label : "a new machine";
    who = fmt::format("{} \u2192 {}", who, machine);
  }
  t.meta = fmt::format("{} \u00b7 {}", relative_time_text(entry.timestamp_local, now), who);
  if (row.has_note) t.note = *entry.notes;
  if (row.has_files) {
    const bool all_saved =
        std::all_of(entry.content_refs.begin(), entry.content_refs.end(),
                    [](const ContentReference& r) { return r.storage.location == "blob_store"; });
    std::string line = all_saved ? "Full copy saved" : "Fingerprint only";
    // The row shows one line of it and its hover at most kHoverMaxBytes, so
    // a take of thousands of files stops there rather than spelling out
    // every file on every frame; a line that long is shown cut either way.
    for (const ContentReference& ref : entry.content_refs) {
      if (line.size() > kHoverMaxBytes) break;
      line += " \u00b7 ";
      line += fmt::format("{} ({})", recorded_file_name(ref.storage.local_path),
                          byte_size_text(ref.byte_size));
    }
    t.files = std::move(line);
  }
  t.hover = fmt::format("{} \u00b7 {} \u00b7 {}", capitalised_event_name(entry.event_type),
                        entry.timestamp_local, std::string_view(entry.entry_hash).substr(0, 12));
  return t;
}

}  // namespace kestrove::gui
