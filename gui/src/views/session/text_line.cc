/*
 * Draws labels and an editable field with Dear ImGui, and describes each one to the item recorder
 * when one is present. The wrapped label reserves layout space through allocate, while the painted
 * line goes straight to the window's draw list and leaves the layout cursor alone, so its caller
 * must make room for it. The field edits the caller's string in place, growing it through a resize
 * callback.
 */
#include "views/session/text_line.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "theme/style.h"

namespace kestrove::gui {

namespace {

// ImGui calls this when the edited length no longer matches the buffer. Resizing can move the
// string's storage, so Buf must be pointed at the new data or ImGui would go on writing to the old
// block.
int resize_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

Response wrapped_label_at(std::string_view text, FontRef f, Color color, float width) {
  // At least 1, because a wrap width of 0 means no wrapping to ImGui.
  const float wrap = std::max(1.0f, std::min(width, ImGui::GetContentRegionAvail().x));
  // Empty text still takes one line's height, with no width.
  const ImVec2 size = text.empty() ? ImVec2(0, f.size)
                                   : f.font->CalcTextSizeA(f.size, FLT_MAX, wrap, text.data(),
                                                           text.data() + text.size());
  Response r = allocate(text, size, Sense::Hover);
  if (r.visible && !text.empty()) {
    ImGui::GetWindowDrawList()->AddText(f.font, f.size, r.min, faded_color(color), text.data(),
                                        text.data() + text.size(), wrap);
  }
  if (item_recorder() != nullptr) {
    ItemRecord rec = make_record("label", text, r.min, r.max, text, color);
    rec.face = face_of(f);
    rec.font_size = f.size;
    record_item(std::move(rec));
  }
  return r;
}

PaintedLine paint_line(std::string_view id, std::string_view text, FontRef f, Color color,
                       ImVec2 pos, float max_width) {
  PaintedLine out;
  const std::string line = fit_with_ellipsis(text, f, std::max(0.0f, max_width), &out.cut);
  out.min = pos;
  out.max = ImVec2(pos.x + text_size(line, f).x, pos.y + f.size);
  if (!line.empty()) {
    ImGui::GetWindowDrawList()->AddText(f.font, f.size, pos, faded_color(color), line.data(),
                                        line.data() + line.size());
  }
  if (item_recorder() != nullptr) {
    ItemRecord rec = make_record("label", id, out.min, out.max, line, color);
    rec.face = face_of(f);
    rec.font_size = f.size;
    // The record's text is the shortened line, so the full text is kept here.
    if (out.cut) rec.tooltip = std::string(text);
    record_item(std::move(rec));
  }
  return out;
}

bool text_field(const Palette& p, std::string_view id, std::string& text,
                const TextFieldOptions& options) {
  const std::string label = "##" + std::string(id);
  const std::string hint(options.hint);
  const FontRef f = options.font.value_or(font(TextStyle::Body));
  // The loaded face nearest the size, drawn at the size.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The scale belongs to the window and outlasts this call, so it is put back after the field is
  // drawn.
  const float old_scale = window->FontWindowScale;
  ImGui::PushFont(f.font);
  ImGui::SetWindowFontScale(f.size / f.font->FontSize);
  ImVec2 padding = ImGui::GetStyle().FramePadding;
  if (options.min_height > 0) {
    // Padding applies above and below: a size of 16 with min_height 44 gives 14 each side, and 16
    // + 28 = 44. Larger style padding wins.
    padding.y = std::max(padding.y, (options.min_height - f.size) / 2);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
  // A negative width is measured back from the right edge, so -FLT_MIN fills the row.
  if (options.width != 0) ImGui::SetNextItemWidth(options.width < 0 ? -FLT_MIN : options.width);
  // The size passed counts the terminator, for which std::string keeps room beyond its capacity.
  const bool changed =
      ImGui::InputTextWithHint(label.c_str(), hint.c_str(), text.data(), text.capacity() + 1,
                               ImGuiInputTextFlags_CallbackResize, resize_callback, &text);
  ImGui::PopStyleVar();
  ImGui::SetWindowFontScale(old_scale);
  ImGui::PopFont();
  outline_item_state(p);
  if (item_recorder() != nullptr) {
    ItemRecord rec =
        make_record("field", id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), text, p.ink);
    rec.enabled = items_enabled();
    rec.face = face_of(f);
    rec.font_size = f.size;
    record_item(std::move(rec));
  }
  return changed;
}

}  // namespace kestrove::gui
