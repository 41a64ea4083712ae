#pragma once
// "Remove {} saved file cop{}?": the copies the storage report lists as
// removable, above the storage dialog, and the job that removes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::gui {

struct App;

// The list's rows as last laid out, kept while the report is the same.
struct TrimCopiesRows {
  const void* list = nullptr;  // the report's list they were made from
  std::size_t count = 0;
  std::uint64_t total = 0;
  float width = 0;
  std::vector<std::string> texts;
  std::vector<float> tops;  // where each row starts, and the total height last
};

struct TrimCopiesDialog {
  bool trim_copies_open = false;
  TrimCopiesRows rows;
};

inline constexpr std::string_view kTrimCopiesModalId = "##trim-copies-dialog";

// The dialog, while its flag is set and a storage report is held (without
// one it closes itself), for the session at `folder`. Draw it right after
// the storage dialog, so that it lies above it.
void draw_trim_copies_dialog(App& app, const std::string& folder);

}  // namespace kestrove::gui
