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

std::string copy_row_text(const StoredCopy& copy) {
  std::string names;
  for (const CopySource& source : copy.sources) {
    if (!names.empty()) names += ", ";
    names += source.local_path;
  }
  return fmt::format("{} \u2014 {}", names, format_byte_size(copy.byte_size));
}

// One wrapping row per copy, in list order, in a scroll area at most 180
// points tall that is no taller than its rows.
void trim_copies_list(const std::vector<StoredCopy>& copies, const Palette& p) {
  const FontRef f = font(TextStyle::Small);
  std::vector<std::string> rows;
  rows.reserve(copies.size());
  for (const StoredCopy& c : copies) rows.push_back(copy_row_text(c));
  const float width = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  float height = 0;
  for (const std::string& row : rows) {
    height += f.font->CalcTextSizeA(f.size, FLT_MAX, width, row.data(), row.data() + row.size()).y;
  }
  if (!rows.empty()) height += spacing * static_cast<float>(rows.size() - 1);
  ImGui::BeginChild("##trim-copies-list", ImVec2(width, std::min(height, kListMaxHeight)), false);
  for (const std::string& row : rows) wrapped_label(row, f, tint(p.ink, 0.68f));
  ImGui::EndChild();
}

void trim_copies_dialog_content(const std::vector<StoredCopy>& copies, std::uint64_t total,
                                const Palette& p) {
  wrapped_label(fmt::format("This deletes {} of saved file copies from this computer. The signed "
                            "history proving they existed, with these exact fingerprints, at these "
                            "exact signed moments, is untouched and stays fully verifiable \u2014 "
                            "this only affects what's available to hand someone directly.",
                            format_byte_size(total)),
                font(TextStyle::Body), tint(p.ink, 0.83f));
  add_space(12);
  trim_copies_list(copies, p);
}

void trim_copies_dialog_footer(App& app, FooterRow& row, const std::string& folder,
                               const std::vector<StoredCopy>& copies) {
  const Palette& p = app.palette;
  // While a job runs only "Cancel" shows.
  const bool remove = !row.busy() && row.danger_button(p, "Remove these copies").clicked;
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  if (!remove) return;
  std::filesystem::path path(folder);
  std::vector<StoredCopy> list = copies;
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
  const std::vector<StoredCopy> copies = app.storage_report->removable_copies;
  std::uint64_t total = 0;
  for (const StoredCopy& c : copies) total += c.byte_size;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kTrimCopiesModalId;
  s.width = kWidth;
  s.kicker = "Frees up space";
  s.kicker_color = p.warn;
  s.title = fmt::format("Remove {} saved file cop{}?", copies.size(), copy_ending(copies.size()));
  s.accent_stroke = Stroke{1, tint(p.warn, 0.4f)};
  s.busy = job_running(app);
  const bool close = show_modal_dialog(
      s, p,
      [&] { dialog_body(p, s.busy, true, [&] { trim_copies_dialog_content(copies, total, p); }); },
      [&](FooterRow& row) { trim_copies_dialog_footer(app, row, folder, copies); });
  if (close) close_dialog(app, DialogKind::TrimCopies);
}

}  // namespace kestrove::gui
