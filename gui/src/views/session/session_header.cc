/*
 * Draws the top of the session page: the name, folder and signers on the left, the two actions on
 * the right. The actions are placed first, from the right edge inwards, because the title block
 * gets only the width they leave. Positions are set absolutely, so the header finally claims its
 * whole area in one item to put the layout right again. Clicks only set dialog state in App. A
 * session that isn't loaded gets a plainer header made from its folder path alone.
 */
#include "views/session/session_header.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "core/utf8.h"
#include "jobs/verification_jobs.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "theme/widgets.h"
#include "views/page_layout.h"
#include "views/session/job_notice.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

constexpr float kStopToEvidence = 16;
constexpr float kActionsToTitle = 20;
constexpr float kPencilSize = 15;
constexpr float kPencilGap = 8;

// A 1 × 12 slot with a vertical line through its middle, centred on a line of
// body text.
void draw_list_separator(const Palette& p) {
  const FontRef body = font(TextStyle::Body);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Lowers the slot by half the height difference: with body text of size 16 it starts 2 below the
  // row's top.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (body.size - 12) / 2));
  const Response r = allocate("list-separator", ImVec2(1, 12), Sense::Hover);
  const Color color = tint(p.ink, 0.22f);
  if (r.visible) {
    // Half a point in, the 1-wide line covers the slot exactly.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x + 0.5f, r.min.y),
                                        ImVec2(r.min.x + 0.5f, r.max.y), im_color(color), 1.0f);
  }
  record_item(make_record("rule", "list-separator", r.min, r.max, "", color));
}

void signed_by_list(const Palette& p, const SessionView& view, const ProjectState& state,
                    float width) {
  const FontRef body = font(TextStyle::Body);
  const Color color = tint(p.ink, 0.78f);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float y = ImGui::GetCursorScreenPos().y;
  // Returns to the row's own y after each piece, because a separator lowers the cursor before it
  // is placed and the next text would otherwise start from there.
  auto same_line = [&] {
    ImGui::SameLine(0, gap);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
  };
  const std::string takes = take_count_text(view.take_count);
  const std::string& created = state.manifest.created_at;
  const std::string since = "since " + local_date_text(created);
  // The signers give way to the take count and the date: what follows them
  // is two separators, the two texts and the spacing between the five.
  const float after = 2 + 4 * gap + text_size(takes, body).x + text_size(since, body).x;
  cut_label(signed_by_text(view.signer_names), body, color, width - after,
            "Includes every signing identity this session has ever used, including past "
            "machines.");
  same_line();
  draw_list_separator(p);
  same_line();
  label(takes, body, color);
  same_line();
  draw_list_separator(p);
  same_line();
  label(since, body, color);
  item_tooltip("Exact: " + local_date_time_text(created));
}

void session_title_block(App& app, const SessionView& view, const ProjectState& state,
                         const std::string& folder, float width) {
  const Palette& p = app.palette;
  caps_label(p, "Session", p.accent, 11);
  // The name, then the pencil that renames the session.
  const FontRef h3 = font(TextStyle::H3);
  // 23 is kPencilSize plus kPencilGap (15 + 8): a long name is cut early enough to keep the pencil
  // inside the width. A change to either constant must be made here too.
  const float name_room = std::max(width - 23, 0.0f);
  const ImVec2 name_at = ImGui::GetCursorScreenPos();
  cut_label(view.display_name, h3, p.ink, name_room,
            "Internal project ID: " + state.manifest.work_id);
  ImGui::SameLine(0, kPencilGap);
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, name_at.y + (h3.size - kPencilSize) / 2));
  const Response pencil =
      icon_button("rename-session", p.ink, IconKind::Pencil, kPencilSize, tint(p.ink, 0.5f));
  item_tooltip("Rename this session");
  if (pencil.clicked) {
    // The text is filled in at each opening, so the dialog starts from the name on screen and not
    // from an earlier edit.
    app.rename.rename_open = true;
    app.rename.rename_text = view.display_name;
  }
  // The pencil was moved down to centre it on the name, so the next line is placed from the name's
  // saved position and not from the cursor.
  ImGui::SetCursorScreenPos(
      ImVec2(name_at.x, name_at.y + h3.size + ImGui::GetStyle().ItemSpacing.y));
  cut_label(lossy_utf8(folder), font(TextStyle::Monospace), tint(p.ink, 0.48f), width);
  add_space(5);
  signed_by_list(p, view, state, width);
}

}  // namespace

void session_header(App& app, const SessionView& view, const ProjectState& state,
                    const std::string& folder, bool busy) {
  const Palette& p = app.palette;
  ImGui::Indent(26);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The indent has already taken 26 on the left; taking 26 more off gives the right side the same
  // margin.
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x - 26);
  // `right` is the edge still free and moves left with each action; `bottom` is the lowest point
  // so far. From 800, buttons 140 and 150 wide give 800 - 140 - 16 - 150 - 20 = 474 for the title
  // block.
  float right = start.x + width;
  float bottom = start.y;

  // The actions, from the right edge leftwards. Both keep their places while
  // a job runs, so that a click meant for one never lands on the other; what
  // can't act is disabled and says why on hover.
  const std::string busy_text = busy ? busy_reason(app.job_kind) : std::string();
  {
    ButtonLook stop;
    stop.icon = IconKind::Warning;
    stop.text_color = p.warn;
    stop.hover_fill = tint(p.accent, 0.14f);
    stop.pressed_fill = tint(p.accent, 0.22f);
    stop.outlined = true;
    stop.outline = Stroke{1, tint(p.warn, 0.38f)};
    // Measured before drawing, since the left edge of a right-aligned button depends on its width.
    const ImVec2 size = themed_button_size(kStopTracking, true);
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, start.y));
    ImGui::BeginDisabled(busy);
    const Response r = themed_button(kStopTracking, stop);
    ImGui::EndDisabled();
    action_tooltip(
        "Removes the signed history from this folder. The audio files themselves are left alone.",
        busy_text);
    if (r.clicked && !busy) app.delete_history.delete_history_open = true;
    right -= size.x;
    bottom = std::max(bottom, start.y + size.y);
  }
  right -= kStopToEvidence;
  {
    ButtonLook look;
    look.icon = IconKind::Package;
    look.text_color = p.ink;
    look.hover_fill = tint(p.ink, p.btn_hover);
    look.pressed_fill = tint(p.ink, p.btn_active);
    look.outlined = true;
    look.outline = Stroke{1, tint(p.ink, p.divider)};
    // A pack is built for one take: a history of settings changes and key
    // changes alone has nothing to build it from.
    const std::string_view reason = busy                   ? std::string_view(busy_text)
                                    : view.take_count == 0 ? kNoTakeForEvidence
                                                           : std::string_view();
    // Enabled means there is no reason against it, so a disabled button always has one to show. A
    // running job is named ahead of a missing take. The view points into busy_text, which must
    // outlive this block.
    const bool enabled = reason.empty();
    const ImVec2 size = themed_button_size(kEvidencePack, true);
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, start.y));
    ImGui::BeginDisabled(!enabled);
    const Response r = themed_button(kEvidencePack, look);
    ImGui::EndDisabled();
    action_tooltip(
        "Assembles a shareable folder proving what this session looked like on a chosen date, "
        "and who signed it.",
        reason);
    if (r.clicked && enabled) {
      app.evidence_pack.evidence_pack_open = true;
      // A take chosen during an earlier opening is dropped, so it doesn't carry over.
      app.evidence_pack.selected_checkpoint.reset();
    }
    right -= size.x + kActionsToTitle;
    bottom = std::max(bottom, start.y + size.y);
  }

  // The title block over the rest of the width.
  ImGui::SetCursorScreenPos(start);
  ImGui::BeginGroup();
  session_title_block(app, view, state, folder, std::max(0.0f, right - start.x));
  ImGui::EndGroup();
  // The last item is now the whole title group, so the header is as tall as the taller of the
  // block and the buttons.
  bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  // Back to the start, then one item over the full area: what follows begins below the header
  // wherever the pieces above left the cursor.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, bottom - start.y));
  ImGui::Unindent(26);
}

// With no view or manifest to read, the title comes from the folder alone. Both texts wrap instead
// of being cut, so the whole path stays readable.
void missing_session_header(const Palette& p, const std::string& folder) {
  ImGui::Indent(26);
  ImGui::BeginGroup();
  caps_label(p, "Session", p.accent, 11);
  wrapped_label(session_display_name(std::nullopt, folder), font(TextStyle::H3), p.ink);
  wrapped_label(lossy_utf8(folder), font(TextStyle::Monospace), tint(p.ink, 0.48f));
  ImGui::EndGroup();
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
