/*
 * Lists the changed audio files with tick boxes and, on confirmation, starts a signing job that
 * carries the ticked ones. The dialog state holds the files and their ticks in two parallel lists
 * matched by index; the rows edit the ticks, and the footer counts them for its button text and
 * picks the files by them. On confirmation the state is moved into locals and emptied before the
 * job is launched, so the request no longer depends on the dialog.
 */
#include "dialogs/audio_confirm.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "core/file_classify.h"
#include "core/utf8.h"
#include "dialogs/dialog_state.h"
#include "jobs/checkpoint_job.h"
#include "theme/style.h"
#include "theme/widgets.h"
#include "views/overview/storage_card.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

// Past this height the list scrolls.
constexpr float kListMaxHeight = 320;
constexpr float kRowGap = 4;

// The file's length now; 0 when it can't be read.
std::uint64_t current_size(const std::filesystem::path& file) {
  // Runs for each row built in each frame, so the size shown follows the file while the dialog is
  // open.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void audio_file_row(App& app, std::size_t i, const std::filesystem::path& folder, float width) {
  const Palette& p = app.palette;
  AudioConfirmDialog& d = app.audio_confirm;
  const std::filesystem::path& file = d.changed_audio_files[i];
  // Every row's tick box has the same label, so the index on the ID stack is what tells them
  // apart.
  ImGui::PushID(static_cast<int>(i));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float row_h = ImGui::GetFrameHeight();
  bool checked = d.audio_file_checked[i];
  if (ImGui::Checkbox("##audio-file", &checked)) d.audio_file_checked[i] = checked;
  outline_item_state(p);
  record_item(make_record("checkbox", "audio-file", ImGui::GetItemRectMin(),
                          ImGui::GetItemRectMax(), checked ? "on" : "off", p.ink));
  const FontRef body = font(TextStyle::Body);
  const FontRef mono = font(TextStyle::Monospace);
  const std::uint64_t bytes = current_size(file);
  const std::string size = format_byte_size(bytes);
  const float size_w = text_size(size, mono).x;
  ImGui::SameLine();
  // Centres the name in the row: with a row 30 high and text of 16 it starts 7 below the top.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, start.y + (row_h - body.size) / 2));
  const float name_x = ImGui::GetCursorScreenPos().x;
  // The room left between the tick box and the size, less a gap of 8. With the row from 0 to 400,
  // a size 60 wide and the name at 30, that is 302; a very narrow row gives 0 instead of a
  // negative width.
  const float name_room = std::max(0.0f, start.x + width - size_w - 8 - name_x);
  cut_label(audio_file_display_name(file, folder), body, p.ink, name_room);
  // The size at the row's right end.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - mono.size) / 2));
  byte_size_label(bytes, p);
  // Back to the row's start, then one item covering the whole row, so that the layout advances by
  // row_h wherever the cursor was put above. The clipper relies on rows of equal height.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, row_h));
  add_space(kRowGap);
  ImGui::PopID();
}

}  // namespace

std::string audio_confirm_button_text(std::size_t ticked) {
  if (ticked == 0) return "Sign this take";
  return fmt::format("Sign this take + {} audio file{}", ticked, ticked == 1 ? "" : "s");
}

std::string audio_file_display_name(const std::filesystem::path& file,
                                    const std::filesystem::path& folder) {
  // Walks both paths component by component instead of comparing text. With the folder /a/set,
  // /a/set/audio/kick.wav becomes audio/kick.wav, while /a/set2/kick.wav differs at "set2" and
  // keeps its full path. Links and ".." are not resolved.
  auto f = file.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
    if (it->empty() && std::next(it) == folder.end()) break;  // a trailing separator
    if (f == file.end() || *f != *it) return path_text(file);
  }
  std::filesystem::path relative;
  for (; f != file.end(); ++f) relative /= *f;
  // The file path equals the folder, so nothing is left to show as a relative name.
  if (relative.empty()) return path_text(file);
  return path_text(relative);
}

void audio_confirm_dialog_content(App& app, const std::filesystem::path& folder) {
  const Palette& p = app.palette;
  wrapped_label(
      "These audio files changed since your last signed take. Anything checked is captured and "
      "signed as part of this take, exactly like the project file.",
      font(TextStyle::Body), tint(p.ink, 0.8f));
  add_space(14);
  AudioConfirmDialog& d = app.audio_confirm;
  // The shorter length keeps every index valid in both lists.
  const std::size_t n = std::min(d.changed_audio_files.size(), d.audio_file_checked.size());
  const float width = ImGui::GetContentRegionAvail().x;
  // Must match the height audio_file_row takes up, or the clipper puts rows in the wrong place.
  // With a frame height of 24 and a spacing of 4 a step is 32, so ten rows just fit in 320 and an
  // eleventh makes the list scroll.
  const float row_step = ImGui::GetFrameHeight() + kRowGap + ImGui::GetStyle().ItemSpacing.y;
  const float full = row_step * static_cast<float>(n);
  if (full <= kListMaxHeight) {
    for (std::size_t i = 0; i < n; ++i) audio_file_row(app, i, folder, width);
    return;
  }
  // A long list scrolls; only its visible rows are built.
  if (ImGui::BeginChild("##audio-files", ImVec2(width, kListMaxHeight), false)) {
    // Measured inside the child, where a scroll bar may have taken some of the width.
    const float inner = ImGui::GetContentRegionAvail().x;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(n), row_step);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        audio_file_row(app, static_cast<std::size_t>(i), folder, inner);
      }
    }
  }
  // ImGui wants EndChild even when BeginChild returned false.
  ImGui::EndChild();
}

void audio_confirm_dialog_footer(FooterRow& row, App& app, const std::string& folder) {
  const Palette& p = app.palette;
  AudioConfirmDialog& d = app.audio_confirm;
  const std::size_t n = std::min(d.changed_audio_files.size(), d.audio_file_checked.size());
  const std::size_t ticked = static_cast<std::size_t>(
      std::count(d.audio_file_checked.begin(), d.audio_file_checked.begin() + n, true));
  PrimaryButton options;
  options.counts_once = true;
  const Response r = row.primary_button(p, audio_confirm_button_text(ticked), options);
  if (row.confirmed(r, true)) {
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < n; ++i) {
      if (d.audio_file_checked[i]) files.push_back(d.changed_audio_files[i]);
    }
    std::optional<std::string> description = std::move(d.pending_take_description);
    std::vector<UnreadablePath> unreadable = std::move(d.unreadable_audio);
    // An optional that was moved from still holds a value, so it needs the reset to become empty.
    d.pending_take_description.reset();
    d.unreadable_audio.clear();
    d.changed_audio_files.clear();
    d.audio_file_checked.clear();
    DialogJobLaunch launch;
    launch.show_job_outcome = true;
    launch.job_kind = job_kind_byte(JobKind::Sign);
    // The callback refers to locals of this block and moves from them, so it must run at most once
    // and before the block ends.
    launch_dialog_job(app, d.audio_confirm_open, launch, [&](App& a) {
      CheckpointRequest request;
      request.folder = std::filesystem::path(folder);
      request.extra_files = std::move(files);
      request.note = std::move(description);
      request.keep_copies = a.session_page.take_full_copies;
      request.unreadable = std::move(unreadable);
      start_job(a.job_slot, JobResultKind::Checkpointed, run_checkpoint_job, std::move(request));
    });
    row.request_close();
  }
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
}

bool show_audio_confirm_dialog(App& app, const std::string& folder) {
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kAudioConfirmModalId;
  s.width = 520;
  s.kicker = "New since your last take";
  s.kicker_color = tint(p.ink, 0.53f);
  s.title = "Include this audio too?";
  s.busy = app.job_slot.holds_job();
  const std::filesystem::path folder_path(folder);
  const bool close = show_modal_dialog(
      s, p,
      [&] {
        dialog_body(p, s.busy, false, [&] { audio_confirm_dialog_content(app, folder_path); });
      },
      [&](FooterRow& row) { audio_confirm_dialog_footer(row, app, folder); });
  // Read after the modal has run, because the footer hands this flag to launch_dialog_job on
  // confirmation. A close request is passed on only if the flag is still set.
  return close && app.audio_confirm.audio_confirm_open;
}

}  // namespace kestrove::gui
