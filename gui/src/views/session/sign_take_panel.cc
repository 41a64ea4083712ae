#include "views/session/sign_take_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/job_results.h"
#include "core/unicode_text.h"
#include "jobs/checkpoint_job.h"
#include "theme/style.h"
#include "theme/widgets.h"
#include "views/page_layout.h"
#include "views/session/changed_audio.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

constexpr float kFieldMinHeight = 44;
constexpr float kButtonToField = 18;

constexpr std::string_view kCopiesHover =
    "Keeps a full copy of these files alongside the signed history, so you can recover them "
    "later. Off just records their fingerprint \u2014 the take is signed exactly the same either "
    "way.";
constexpr std::string_view kSignHover =
    "Copies the current state of the session's files into a sealed entry and signs it with your "
    "key.";
// The hover text of the button while a take of another session, named in
// the braces, holds the job slot.
constexpr std::string_view kOtherTakeHover =
    "A take of \u201c{}\u201d is being signed \u2014 you can sign here once it's done.";
constexpr std::string_view kPausedText =
    "Signing is paused: entries are missing from the end of this history. Accept where it now "
    "ends (above) to sign again.";

// Why the button can't be pressed while another session's take runs, naming
// that session; empty when no take of another session is running.
std::string other_take_reason(App& app, const std::string& folder) {
  const std::string* running = app.job_slot.current_session();
  if (running == nullptr || *running == folder || app.job_kind != job_kind_byte(JobKind::Sign)) {
    return {};
  }
  return fmt::format(kOtherTakeHover, session_name_for(app, *running));
}

void take_copies_checkbox(App& app) {
  const Palette& p = app.palette;
  ImGui::Checkbox("##take-full-copies", &app.session_page.take_full_copies);
  outline_item_state(p);
  if (item_recorder() != nullptr) {
    ItemRecord rec = make_record("checkbox", "take-full-copies", ImGui::GetItemRectMin(),
                                 ImGui::GetItemRectMax(),
                                 app.session_page.take_full_copies ? "on" : "off", p.ink);
    record_item(std::move(rec));
  }
  item_tooltip(kCopiesHover);
  ImGui::SameLine();
  // Centred on the box; clicking the words does not tick it.
  const float box_h = ImGui::GetFrameHeight();
  const FontRef body = font(TextStyle::Body);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (box_h - body.size) / 2);
  label("Save full file copies for this take", body, p.ink);
}

// The button at the right edge, 18 points, then the field over the rest of
// the row, both centred on the row's height.
void sign_take_row(App& app, const SessionView& view, const ProjectState& state,
                   const std::string& folder) {
  const Palette& p = app.palette;
  const bool signing =
      app.job_kind == job_kind_byte(JobKind::Sign) && session_job_running(app, folder);
  const char* text = signing ? kSigning : kSignThisTake;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // As wide as the wider of its two texts, so that it stays the same size
  // under the pointer while the take runs and after.
  const ImVec2 sign_size = themed_button_size(kSignThisTake, true);
  const ImVec2 signing_size = themed_button_size(kSigning, true);
  const ImVec2 button_size(std::max(sign_size.x, signing_size.x),
                           std::max(sign_size.y, signing_size.y));
  const float row_h = std::max(kFieldMinHeight, button_size.y);

  ImGui::SetCursorScreenPos(
      ImVec2(start.x + width - button_size.x, start.y + (row_h - button_size.y) / 2));
  ButtonLook look;
  look.icon = IconKind::Link;
  look.text_color = p.on_accent;
  look.fill = p.accent;
  look.hover_fill = p.accent_hover;
  look.pressed_fill = p.accent_press;
  look.counts_once = true;
  look.min_width = button_size.x;
  const bool paused = view.head_gap.has_value();
  ImGui::BeginDisabled(paused);
  const Response r = themed_button(text, look, "sign-this-take");
  ImGui::EndDisabled();
  if (const std::string waiting = other_take_reason(app, folder); !waiting.empty()) {
    // Drawn at full strength, although the whole panel is disabled: it says
    // why.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha,
                        items_enabled() ? ImGui::GetStyle().Alpha : GImGui->DisabledAlphaBackup);
    tooltip_even_when_disabled(waiting);
    ImGui::PopStyleVar();
  } else if (paused) {
    log_last_item_hover(view.head_gap_text);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && items_enabled()) {
      show_tooltip(view.head_gap_text);
    }
  } else {
    item_tooltip(kSignHover);
  }
  if (r.clicked && !paused) press_sign_this_take(app, state, folder);

  ImGui::SetCursorScreenPos(start);
  const float field_w = std::max(1.0f, width - button_size.x - kButtonToField);
  TextFieldOptions options;
  options.hint = kDescriptionHint;
  options.width = field_w;
  options.min_height = kFieldMinHeight;
  text_field(p, "take-description", app.session_page.take_description, options);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, row_h));
}

}  // namespace

void press_sign_this_take(App& app, const ProjectState& state, const std::string& folder) {
  // The field keeps its text until a take is signed with it: a take that
  // fails, or a press the include-this-audio dialog cancels, leaves it there
  // to try again.
  const std::string& typed = app.session_page.take_description;
  std::optional<std::string> description;
  if (!is_blank_text(typed)) description = typed;  // as typed, spaces included

  std::vector<UnreadablePath> unreadable;
  std::vector<std::filesystem::path> changed = find_changed_audio_files(
      state.paths.folder, newest_take_time(state.ledger.entries), &unreadable);
  if (!changed.empty()) {
    AudioConfirmDialog& dialog = app.audio_confirm;
    dialog.audio_file_checked.assign(changed.size(), true);
    dialog.changed_audio_files = std::move(changed);
    dialog.pending_take_description = std::move(description);
    dialog.unreadable_audio = std::move(unreadable);
    dialog.audio_confirm_open = true;
    return;
  }
  // The button's press started the job: it takes no other for a moment.
  note_single_press_started_job();
  app.status.reset();
  app.status_from_session_job = true;
  app.job_kind = job_kind_byte(JobKind::Sign);
  CheckpointRequest request;
  request.folder = std::filesystem::path(folder);
  request.note = std::move(description);
  request.keep_copies = app.session_page.take_full_copies;
  request.unreadable = std::move(unreadable);
  start_job(app.job_slot, JobResultKind::Checkpointed, run_checkpoint_job, std::move(request));
  app.job_slot.tag_session(folder);
}

void sign_take_panel(App& app, const SessionView& view, const ProjectState& state,
                     const std::string& folder, bool enabled) {
  const Palette& p = app.palette;
  ImGui::BeginDisabled(!enabled);
  caps_label(p, "Protect a new take", tint(p.ink, 0.53f), 11);
  add_space(10);
  take_copies_checkbox(app);
  add_space(10);
  sign_take_row(app, view, state, folder);
  ImGui::EndDisabled();
  if (view.head_gap) {
    add_space(4);
    wrapped_label(kPausedText, font(TextStyle::Small), p.warn);
  }
}

}  // namespace kestrove::gui
