/*
 * Draws the About window's content and the Close footer, frame by frame, from top to bottom at
 * ImGui's cursor. Items drawn directly here first reserve their area with allocate, then paint
 * into it, then pass a description to record_item. Single-line items are centred by moving the
 * cursor beforehand; wrapped text reserves the full width and centres each line inside it.
 */
#include "app/about.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "dialogs/modal.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

namespace {

// Moves the cursor so that an item `width` wide is centred in the available
// width.
void centre_next(float width) {
  const float room = ImGui::GetContentRegionAvail().x;
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // An item wider than the room gets no shift and starts at the left edge. With 300 of room, the
  // 72 wide logo moves right by 114.
  w->DC.CursorPos.x += std::max(0.0f, (room - width) / 2);
}

void centred_label(std::string_view text, FontRef f, Color color) {
  centre_next(text_size(text, f).x);
  label(text, f, color);
}

// Text wrapped to the available width, each line centred.
void centred_wrapped_label(std::string_view text, FontRef f, Color color) {
  // At least 1, so that a window with no room left still gives a positive wrap width.
  const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const float scale = f.size / f.font->FontSize;
  struct Line {
    const char* begin;
    const char* end;
  };
  // Lines are gathered before anything is drawn, because the height to reserve depends on their
  // number. They point into `text` and copy nothing.
  std::vector<Line> lines;
  const char* s = text.data();
  const char* const end = text.data() + text.size();
  while (s < end) {
    const char* eol = f.font->CalcWordWrapPositionA(scale, s, end, wrap);
    if (eol == s) ++eol;  // a word wider than the line: take at least one byte
    const char* line_end = eol;
    // The wrap position can lie beyond a newline, so the first newline in the range ends the line
    // instead.
    if (const char* nl = static_cast<const char*>(std::memchr(s, '\n', eol - s))) line_end = nl;
    // Blanks at the end would count in the width and push the centred line to the left.
    const char* trimmed = line_end;
    while (trimmed > s && (trimmed[-1] == ' ' || trimmed[-1] == '\t')) --trimmed;
    lines.push_back(Line{s, trimmed});
    s = line_end;
    // Just one newline is skipped, so "a\n\nb" gives three lines, the middle one empty. After a
    // soft wrap the blanks are dropped instead, so the next line starts with a word. Either way
    // `s` moves forward, which ends the loop.
    if (s < end && *s == '\n') {
      ++s;
    } else {
      while (s < end && (*s == ' ' || *s == '\t')) ++s;
    }
  }
  const Response r =
      allocate(text, ImVec2(wrap, f.size * static_cast<float>(lines.size())), Sense::Hover);
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = faded_color(color);
    float y = r.min.y;
    for (const Line& line : lines) {
      const std::string_view piece(line.begin, static_cast<std::size_t>(line.end - line.begin));
      const float x = r.min.x + std::max(0.0f, (wrap - text_size(piece, f).x) / 2);
      // An empty line draws nothing but still moves y down by a line.
      if (!piece.empty()) {
        dl->AddText(f.font, f.size, ImVec2(x, y), c, line.begin, line.end);
      }
      y += f.size;
    }
  }
  // Recorded even when it is not visible, with the whole text as one item and not line by line.
  ItemRecord rec = make_record("label", text, r.min, r.max, text, color);
  rec.face = face_of(f);
  rec.font_size = f.size;
  rec.visible = r.visible;
  record_item(std::move(rec));
}

}  // namespace

void show_about_body(const Texture* logo, const Palette& p) {
  // Without a texture the gap below the logo goes too, and the version comes first.
  if (logo != nullptr && logo->id() != nullptr) {
    centre_next(72);
    const Response r = allocate("about-logo", ImVec2(72, 72), Sense::Hover);
    if (r.visible) ImGui::GetWindowDrawList()->AddImage(logo->id(), r.min, r.max);
    record_item(make_record("image", "about-logo", r.min, r.max, "logo", Color{}));
    add_space(14);
  }
  centred_label("Version 0.1.0", font(TextStyle::Body), tint(p.ink, 0.58f));
  add_space(16);
  centred_label("Show your work \u2014 Protect your art", font(FontFace::SemiBold, 14.5f),
                tint(p.ink, 0.88f));
  add_space(16);
  {
    const float width = ImGui::GetContentRegionAvail().x;
    // The rule asks for no height of its own; the add_space calls around it make the gaps.
    const Response r = allocate("about-rule", ImVec2(width, 0), Sense::Hover);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, r.min.y + 0.5f),
                                        ImVec2(r.min.x + width, r.min.y + 0.5f),
                                        im_color(tint(p.ink, p.hairline)), 1.0f);
    record_item(make_record("rule", "about-rule", r.min, ImVec2(r.min.x + width, r.min.y), "",
                            tint(p.ink, p.hairline)));
  }
  add_space(14);
  centred_wrapped_label(
      "This is an alpha build for testing. Please don't pass it on to anyone else, and keep "
      "your own backups of your sessions and of your signing key while you try it.",
      font(TextStyle::Body), tint(p.ink, 0.63f));
  add_space(10);
  centred_wrapped_label(
      "Privacy: zero network calls. Nothing about your sessions or signing key leaves this "
      "computer unless you choose to share an evidence pack yourself.",
      font(TextStyle::Body), tint(p.ink, 0.63f));
}

void show_close_footer(FooterRow& row, const Palette& p, bool& open) {
  if (row.secondary_button(p, "Close").clicked) {
    // Both the caller's flag and the row are told of the click; on other frames neither is
    // touched.
    open = false;
    row.request_close();
  }
}

}  // namespace kestrove::gui
