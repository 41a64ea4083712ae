#pragma once
// "Remove {} saved file cop{}?": the copies the storage report lists as
// removable, above the storage dialog, and the job that removes them.

#include <string>
#include <string_view>

namespace kestrove::gui {

struct App;

struct TrimCopiesDialog {
  bool trim_copies_open = false;
};

inline constexpr std::string_view kTrimCopiesModalId = "##trim-copies-dialog";

// The dialog, while its flag is set and a storage report is held (without
// one it closes itself), for the session at `folder`. Draw it right after
// the storage dialog, so that it lies above it.
void draw_trim_copies_dialog(App& app, const std::string& folder);

}  // namespace kestrove::gui
