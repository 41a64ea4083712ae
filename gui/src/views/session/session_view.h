#pragma once
// What the session page shows of one loaded session, derived once per loaded
// state instead of every frame: the display name, the take count, who signed,
// the files the history covers and the plan of the history's rows with their
// heights. The texts of a row are built only while it is on screen, from the
// state, by history_row_texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ledger_entry.h"
#include "core/manifest_head.h"
#include "core/project_state.h"
#include "core/time.h"
#include "icons/icons.h"
#include "theme/palette.h"

namespace kestrove::gui {

// One file the signed history has captured, with what the newest entry that
// captured it recorded.
struct CoveredFile {
  std::string local_path;
  std::string last_signed;  // timestamp_local of that entry
  std::uint64_t byte_size = 0;
  std::string name;  // the file name shown on its chip
};

enum class HistoryRowKind : std::uint8_t {
  RepairedSave,
  TakeSigned,
  SettingsChanged,
  MovedToNewMachine,
  NewKeyAfterLoss,
};

// One row of the history, newest first.
struct HistoryRowPlan {
  HistoryRowKind kind = HistoryRowKind::TakeSigned;
  std::size_t entry = 0;          // index into the ledger's entries (not for RepairedSave)
  std::uint64_t take_number = 0;  // TakeSigned only
  bool has_note = false;
  bool has_files = false;
};

// The content height of a row: 23, or 43 with a note, plus 17 with a files
// line, at least 30.
float history_row_content_height(bool has_note, bool has_files);

// Everything a row shows.
struct HistoryRowTexts {
  IconKind icon = IconKind::Link;
  Color icon_color;
  std::optional<Color> badge_fill;
  std::string title;
  std::optional<std::string> meta;
  std::optional<std::string> note;
  std::optional<std::string> files;
  std::string hover;
};

struct SessionView {
  std::uint64_t generation = 0;
  std::string folder;
  // What it was built from, to tell a state put in place without a new
  // generation.
  const ProjectState* source = nullptr;
  std::size_t source_entries = 0;

  std::string display_name;
  std::uint64_t take_count = 0;
  // contributor_id -> index into the manifest's contributors; the later of
  // two that share an id wins.
  std::unordered_map<std::string, std::size_t> contributor_index;
  // Each distinct display name once, in manifest order.
  std::vector<std::string> signer_names;
  std::vector<CoveredFile> covered_files;
  std::vector<HistoryRowPlan> rows;
  // When manifest.json records a head the ledger lacks: entries were taken
  // off its end, and appending is refused until that end is accepted.
  std::optional<ManifestHeadGap> head_gap;
  std::string head_gap_text;

  // Laid out by the history when first drawn: where each row starts below
  // the first (row_tops has one more element, the end of the last row), for
  // the vertical spacing they were laid out with; and each chip's width.
  std::vector<double> row_tops;
  float row_spacing = -1;
  std::vector<float> chip_widths;
  // "Show all {} files" was pressed: every chip shows, not only the first
  // rows. Kept while the same folder's view is built again.
  bool all_covered_files_shown = false;
};

// Derives the view of `state` shown for the folder text `folder`.
SessionView build_session_view(const ProjectState& state, const std::string& folder,
                               std::uint64_t generation);

// The texts of one row of `view` for the state it was built from, with
// times worded relative to `now`.
HistoryRowTexts history_row_texts(const SessionView& view, const ProjectState& state,
                                  const HistoryRowPlan& row, const Palette& p, Timestamp now);

// The name a path recorded in the ledger shows: its last component, "\" and
// "/" both separating, when that is a plain name; else the whole text.
std::string recorded_file_name(std::string_view local_path);

// "Signed by …", "N take(s)" and "since …" of the header.
std::string signed_by_text(const std::vector<std::string>& names);
std::string take_count_text(std::uint64_t takes);
// The local calendar date "%-d %b %Y" of an RFC 3339 text, or the text itself.
std::string local_date_text(std::string_view rfc3339);

}  // namespace kestrove::gui
