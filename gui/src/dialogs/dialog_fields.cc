/*
 * Shared form pieces for dialogs: a caption, a text field and a tick box, plus a character
 * counter. The two inputs draw an ImGui widget, outline it, record its place and state for the
 * item log, and return whether the user changed it.
 */
#include "dialogs/dialog_fields.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>

#include "core/utf8.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/widgets.h"

namespace kestrove::gui {

void field_caption(const Palette& p, std::string_view text) {
  caps_label(p, text, tint(p.ink, 0.53f), 11);
}

bool text_field(const Palette& p, std::string_view id, std::string& text, std::string_view hint,
                float width) {
  const std::string label = "##" + std::string(id);
  const std::string hint_text(hint);
  // -FLT_MIN stretches the field to the right edge, which is what a width of zero or less asks
  // for.
  ImGui::SetNextItemWidth(width > 0 ? width : -FLT_MIN);
  const bool changed = ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), &text);
  outline_item_state(p);
  ItemRecord rec =
      make_record("field", id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), text, p.ink);
  rec.enabled = items_enabled();
  rec.visible = ImGui::IsItemVisible();
  rec.tooltip = hint_text;
  record_item(std::move(rec));
  return changed;
}

bool tick_box(const Palette& p, std::string_view id, std::string_view caption, bool& value) {
  const std::string label = std::string(caption) + "##" + std::string(id);
  const bool toggled = ImGui::Checkbox(label.c_str(), &value);
  outline_item_state(p);
  // Read after the widget has run, so a click is recorded with its new state in the same frame.
  ItemRecord rec = make_record(value ? "checkbox-on" : "checkbox", id, ImGui::GetItemRectMin(),
                               ImGui::GetItemRectMax(), caption, p.ink);
  rec.enabled = items_enabled();
  rec.visible = ImGui::IsItemVisible();
  record_item(std::move(rec));
  return toggled;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(text, i, &cp);
    // A byte that can't be decoded counts as one character, so the loop always advances.
    i += n == 0 ? 1 : n;
  }
  return count;
}

}  // namespace kestrove::gui
