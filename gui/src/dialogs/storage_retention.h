#pragma once
// "Manage saved files": the session's retention policy (keep full copies,
// remove copies after some days, always keep the latest versions) with what
// the saved copies take, from the storage report job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/project_config.h"

namespace kestrove::gui {

struct App;
struct StorageReport;

// The form's inputs; the report itself is the App's `storage_report`.
struct StorageDialog {
  bool storage_dialog_open = false;
  bool storage_keep_copies = false;
  std::string storage_purge_days_text;
  std::string storage_keep_latest_text;
};

inline constexpr std::string_view kStorageModalId = "##storage-dialog";

// Opens the dialog for the session at `folder` and starts its storage
// report: a report held from another session or an earlier opening is
// discarded first, so the dialog never shows stale figures. The report runs
// on a channel of its own (storage_report_slot), so a job already running
// keeps the job slot, and its outcome the place it was meant for, and the
// report still comes within moments.
void open_storage_dialog(App& app, const std::string& folder);

// Takes the storage report once it has arrived: its figures and policy fill
// the open dialog, or its failure shows inside it (a report of a dialog
// closed since is dropped). False while none arrived. The frame looks for
// it at its start, beside the job slot's result.
bool take_storage_report(App& app);

// Puts a report's figures and policy into the dialog.
void show_storage_report(App& app, StorageReport report);

// A limit typed into one of the number fields: trimmed, empty for none;
// otherwise an optional "+" and ASCII digits up to 4294967295. Anything else
// also gives none.
std::optional<std::uint32_t> read_optional_number(std::string_view text);

// The policy "Save changes" saves: the three inputs over the report's
// milestones, which stay as they were.
RetentionPolicy policy_from_inputs(const StorageDialog& d, const RetentionPolicy& reported);

// "y" for one copy, else "ies".
std::string_view copy_ending(std::size_t count);

// The dialog, while its flag is set, for the session at `folder`: "Loading…"
// until the report is in, then the form.
void draw_storage_dialog(App& app, const std::string& folder);

}  // namespace kestrove::gui
