/*
 * Draws the dialog that asks before removable copies are deleted and, once confirmed, hands them
 * to a removal job. Each frame reads the held storage report afresh, sums the copies' sizes and
 * passes content and footer callbacks to show_modal_dialog. Row texts and offsets stay in the
 * app's dialog state between frames, so a long list is measured again only when its layout inputs
 * change. The job works on its own copies of the folder and the list, which leaves the report as
 * it was.
 */
#include "dialogs/trim_copies.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <vector>

#include "app/app.h"
#include "core/file_classify.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "dialogs/storage_retention.h"
#include "jobs/storage_jobs.h"
#include "theme/fonts.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 520;
constexpr float kListMaxHeight = 180;

// Joins the paths of all sources sharing one stored copy, so two sources give "a, b — size". A
// copy without sources has nothing before the dash.
std::string copy_row_text(const StoredCopy& copy) {
  std::string names;
  for (const CopySource& source : copy.sources) {
    if (!names.empty()) names += ", ";
    names += source.local_path;
  }
  return fmt::format("{} \u2014 {}", names, format_byte_size(copy.byte_size));
}

// Lays the rows out again when the report or the width changed.
void refresh_rows(TrimCopiesRows& rows, const std::vector<StoredCopy>& copies, std::uint64_t total,
                  float width) {
  // Width belongs to the key because wrapping at another width changes the row heights, and with
  // them every offset below.
  if (rows.list == copies.data() && rows.count == copies.size() && rows.total == total &&
      rows.width == width) {
    return;
  }
  rows.list = copies.data();
  rows.count = copies.size();
  rows.total = total;
  rows.width = width;
  const FontRef f = font(TextStyle::Small);
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  rows.texts.clear();
  rows.tops.clear();
  float y = 0;
  for (const StoredCopy& c : copies) {
    rows.texts.push_back(copy_row_text(c));
    const std::string& t = rows.texts.back();
    rows.tops.push_back(y);
    // Measured in the same Small font that trim_copies_list draws with; otherwise the offsets
    // would drift from the drawn rows.
    y += f.font->CalcTextSizeA(f.size, FLT_MAX, width, t.data(), t.data() + t.size()).y + spacing;
  }
  // The last entry is the end of the list without trailing spacing. Rows 14 and 28 tall with
  // spacing 4 give 0, 18 and then 50 - 4 = 46.
  rows.tops.push_back(copies.empty() ? 0 : y - spacing);
}

// One wrapping row per copy, in list order, in a scroll area at most 180
// points tall that is no taller than its rows; only the rows in view are
// built.
void trim_copies_list(TrimCopiesRows& rows, const std::vector<StoredCopy>& copies,
                      std::uint64_t total, const Palette& p) {
  const float width = ImGui::GetContentRegionAvail().x;
  refresh_rows(rows, copies, total, width);
  const float height = std::min(rows.tops.back(), kListMaxHeight);
  ImGui::BeginChild("##trim-copies-list", ImVec2(width, height), false);
  const float top = ImGui::GetScrollY();
  const float bottom = top + height;
  const std::size_t n = rows.texts.size();
  // Finds the first row starting below the scroll position; the row before it is the one that
  // covers it. With rows at 0 and 18 and a scroll of 20, the result is 2, so drawing starts at row
  // 1. The total height at the end is kept out of the search.
  const auto first = static_cast<std::size_t>(
      std::upper_bound(rows.tops.begin(), rows.tops.begin() + static_cast<long>(n), top) -
      rows.tops.begin());
  std::size_t i = first == 0 ? 0 : first - 1;
  // Skips the space of the rows left out above, so the first drawn row lands at its own offset.
  if (n > 0 && rows.tops[i] > 0) ImGui::SetCursorPosY(rows.tops[i]);
  const FontRef f = font(TextStyle::Small);
  for (; i < n && rows.tops[i] < bottom; ++i) {
    wrapped_label(rows.texts[i], f, tint(p.ink, 0.68f));
  }
  // Rows left out below would shorten the scroll range, so an item without height marks the full
  // content height.
  if (i < n) {
    ImGui::SetCursorPosY(rows.tops.back());
    ImGui::Dummy(ImVec2(1, 0));
  }
  ImGui::EndChild();
}

// Needs a held report, which draw_trim_copies_dialog checks before it shows the modal.
void trim_copies_dialog_content(App& app, std::uint64_t total, const Palette& p) {
  const std::vector<StoredCopy>& copies = app.storage_report->removable_copies;
  wrapped_label(fmt::format("This deletes {} of saved file copies from this computer. The signed "
                            "history proving they existed, with these exact fingerprints, at these "
                            "exact signed moments, is untouched and stays fully verifiable \u2014 "
                            "this only affects what's available to hand someone directly.",
                            format_byte_size(total)),
                font(TextStyle::Body), tint(p.ink, 0.83f));
  add_space(12);
  trim_copies_list(app.trim_copies.rows, copies, total, p);
}

void trim_copies_dialog_footer(App& app, FooterRow& row, const std::string& folder) {
  const Palette& p = app.palette;
  // While a job runs only "Cancel" shows.
  const bool remove = !row.busy() && row.danger_button(p, "Remove these copies").clicked;
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  if (!remove || !app.storage_report) return;
  std::filesystem::path path(folder);
  // Copied rather than moved out, since the dialog keeps reading the report's list.
  std::vector<StoredCopy> list = app.storage_report->removable_copies;
  // The callback refers to the two locals above and moves from them, so it has to run before this
  // function returns, and at most once.
  launch_dialog_job(app, app.trim_copies.trim_copies_open,
                    {false, true, job_kind_byte(JobKind::RemoveCopies)}, [&](App& a) {
                      start_job(a.job_slot, JobResultKind::CopiesRemoved, run_remove_copies_job,
                                std::move(path), std::move(list));
                    });
}

}  // namespace

void draw_trim_copies_dialog(App& app, const std::string& folder) {
  if (!app.trim_copies.trim_copies_open) return;
  if (!app.storage_report) {
    app.trim_copies.trim_copies_open = false;
    return;
  }
  const std::vector<StoredCopy>& copies = app.storage_report->removable_copies;
  std::uint64_t total = 0;
  for (const StoredCopy& c : copies) total += c.byte_size;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kTrimCopiesModalId;
  s.width = kWidth;
  s.kicker = "Frees up space";
  s.kicker_color = p.warn;
  // The ending completes "cop": one copy reads "1 saved file copy", three read "3 saved file
  // copies".
  s.title = fmt::format("Remove {} saved file cop{}?", copies.size(), copy_ending(copies.size()));
  s.accent_stroke = Stroke{1, tint(p.warn, 0.4f)};
  s.busy = job_running(app);
  const bool close = show_modal_dialog(
      s, p,
      [&] { dialog_body(p, s.busy, true, [&] { trim_copies_dialog_content(app, total, p); }); },
      [&](FooterRow& row) { trim_copies_dialog_footer(app, row, folder); });
  // Closing waits until the modal is drawn, because its callbacks read the report and `copies`
  // refers into it.
  if (close) close_dialog(app, DialogKind::TrimCopies);
}

}  // namespace kestrove::gui
