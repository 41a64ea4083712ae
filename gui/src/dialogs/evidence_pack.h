#pragma once
// "Prove what existed, and when": pick one take of the open session, see what
// its evidence pack will hold and what its certificate will say, then
// preview the certificate or build the pack into a chosen folder.
//
// The take rows are built once per loaded session state, and the take's
// summary (which verifies the chain up to it and looks for its saved copies)
// once per state and chosen take, on a worker thread that reads the session
// from its files; the dialog draws from those every frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/background_work.h"
#include "evidence/pack_summary.h"

namespace kestrove::gui {

struct App;

// One row of the take chooser: a take of the history (is_take); settings
// changes, key rotations and identity recoveries are no takes to pack.
struct PackTakeRow {
  std::string entry_id;
  std::string timestamp_local;
  std::string signer_name;  // the entry's contributor, or "unknown"
  std::optional<std::string> notes;
  std::uint64_t take_number = 0;  // among the takes, from 1, as the history numbers them
};

// What the dialog derives from the loaded session, kept between frames.
struct EvidencePackCache {
  // The state the rows were built from: its folder and generation number.
  std::optional<std::pair<std::string, std::uint64_t>> rows_of;
  std::vector<PackTakeRow> rows;
  std::vector<float> row_tops;  // in drawing order (newest first), and the total at the end
  // The (generation, entry id) the summary below is for.
  std::optional<std::pair<std::uint64_t, std::string>> summary_of;
  bool summary_pending = false;
  std::optional<PackSummary> summary;  // absent while pending or when it failed
  BackgroundTask<std::optional<PackSummary>> summary_task;
};

struct EvidencePackDialog {
  bool evidence_pack_open = false;
  std::optional<std::string> selected_checkpoint;  // absent: the newest entry
  bool pack_include_project_file = true;
  bool pack_include_audio = true;
  bool pack_include_verify_txt = true;
  EvidencePackCache cache;
};

inline constexpr std::string_view kEvidencePackModalId = "##evidence-pack-dialog";
inline constexpr float kTakeRowHeight = 46;
inline constexpr float kTakeRowWithNoteHeight = 62;

// One row per take, in ledger order.
std::vector<PackTakeRow> build_take_rows(const ProjectState& state);

// "{} of 5 files": the files a build of the take `s` will write: the
// certificate and the ledger, verify.txt when switched on, and each of the
// take's project and audio file that is switched on and has its saved copy.
std::string pack_file_count_text(const EvidencePackDialog& d, const PackSummary& s);

// Opens the dialog on the newest take; the switches keep their values.
void open_evidence_pack_dialog(App& app);

// The dialog, while its flag is set, for the session at `folder`. It closes
// itself while the session is not loaded or its ledger is empty.
void draw_evidence_pack_dialog(App& app, const std::string& folder);

}  // namespace kestrove::gui
