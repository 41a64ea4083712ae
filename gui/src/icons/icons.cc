/*
 * Draws icons as strokes and circles from coordinates on a 24-unit grid, and wraps them in a
 * label, a button and a tile. paint_icon maps the grid onto the target rectangle, settles stroke
 * width and colour once, and then runs the drawing for the kind. The widgets share one order:
 * allocate the space and get the response, paint only if visible, then record the item. Recording
 * happens for invisible items too and takes the colour chosen for painting, so hovering or
 * highlighting shows in the record.
 */
#include "icons/icons.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr float kPi = 3.14159265358979f;

// Maps grid units onto a rectangle. Positions scale with width and height separately, while
// paint_icon takes circle radii and stroke from the width alone, so icons keep their proportions
// only in a square.
struct Grid {
  ImVec2 min;
  float w;
  float h;
  // In a 48-point square at (100, 50), grid point (12, 6) becomes (124, 62).
  ImVec2 at(float gx, float gy) const {
    return ImVec2(min.x + gx / 24.0f * w, min.y + gy / 24.0f * h);
  }
  ImVec2 centre() const { return ImVec2(min.x + w / 2, min.y + h / 2); }
};

void segment(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float s) { dl->AddLine(a, b, col, s); }

// A polyline drawn as its separate segments.
void polyline(ImDrawList* dl, const Grid& g, std::initializer_list<ImVec2> points, ImU32 col,
              float s) {
  // The first point only sets `prev`, so n points give n - 1 segments. Closed shapes must repeat
  // their first point at the end. The pointer stays valid because the list's elements outlive the
  // loop.
  const ImVec2* prev = nullptr;
  for (const ImVec2& p : points) {
    if (prev) segment(dl, g.at(prev->x, prev->y), g.at(p.x, p.y), col, s);
    prev = &p;
  }
}

// A rectangle outline whose stroke lies inside the rectangle's edge.
void inner_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float s) {
  // A stroke straddles its path, so the path moves in by half the stroke: with stroke 2, edges at
  // 20 and 40 are passed as 21 and 39.
  const float h = s / 2;
  dl->AddRect(ImVec2(a.x + h, a.y + h), ImVec2(b.x - h, b.y - h), col, 0.0f, 0, s);
}

}  // namespace

// The names also go into icon_label's ids and into the item records, so renaming one changes both.
// "?" is left for values outside the enumeration, such as kNoIcon cast to it.
std::string_view icon_name(IconKind kind) {
  switch (kind) {
    case IconKind::Key:
      return "Key";
    case IconKind::Help:
      return "Help";
    case IconKind::Plus:
      return "Plus";
    case IconKind::Warning:
      return "Warning";
    case IconKind::ShieldCheck:
      return "ShieldCheck";
    case IconKind::ChevronRight:
      return "ChevronRight";
    case IconKind::Link:
      return "Link";
    case IconKind::Package:
      return "Package";
    case IconKind::Check:
      return "Check";
    case IconKind::Spinner:
      return "Spinner";
    case IconKind::Pencil:
      return "Pencil";
    case IconKind::Gear:
      return "Gear";
    case IconKind::Dashboard:
      return "Dashboard";
  }
  return "?";
}

// A 24-point icon gets a stroke of 2 and a 48-point one 4. Below 12 points the minimum takes over,
// since 9 points would give only 0.75.
float icon_stroke(float w) { return std::max(1.0f, 2.0f * w / 24.0f); }

void paint_icon(ImDrawList* dl, IconKind kind, ImVec2 min, ImVec2 max, Color color) {
  const Grid g{min, max.x - min.x, max.y - min.y};
  const float w = g.w;
  const float s = icon_stroke(w);
  const ImU32 col = faded_color(color);
  const ImVec2 c = g.centre();
  switch (kind) {
    case IconKind::Key:
      // Radii are grid units scaled by the width: 4 units in a 48-point icon are 8 points. A
      // segment count of 0 lets Dear ImGui choose one to suit the radius.
      dl->AddCircle(g.at(9, 9), 4.0f / 24.0f * w, col, 0, s);
      segment(dl, g.at(12.5f, 11.5f), g.at(21, 20), col, s);
      segment(dl, g.at(17, 16), g.at(15, 18), col, s);
      break;
    case IconKind::Help: {
      dl->AddCircle(c, 9.0f / 24.0f * w, col, 0, s);
      const FontRef f = font(FontFace::ExtraBold, g.h / 2);
      // AddText places text by its top left corner, so the glyph is measured first and moved back
      // by half its size to sit on the centre.
      const ImVec2 ts = f.font->CalcTextSizeA(f.size, FLT_MAX, 0, "?");
      dl->AddText(f.font, f.size, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), col, "?");
      break;
    }
    case IconKind::Plus:
      segment(dl, g.at(12, 5), g.at(12, 19), col, s);
      segment(dl, g.at(5, 12), g.at(19, 12), col, s);
      break;
    case IconKind::Warning:
      polyline(dl, g, {{12, 4}, {21, 20}, {3, 20}, {12, 4}}, col, s);
      segment(dl, g.at(12, 10), g.at(12, 14), col, s);
      dl->AddCircleFilled(g.at(12, 17.3f), 0.6f / 24.0f * w, col);
      break;
    case IconKind::ShieldCheck:
      polyline(dl, g,
               {{12, 3}, {19, 6}, {19, 11}, {16, 17}, {12, 21}, {8, 17}, {5, 11}, {5, 6}, {12, 3}},
               col, s);
      polyline(dl, g, {{9, 12}, {11.2f, 14.2f}, {15.5f, 10}}, col, s);
      break;
    case IconKind::ChevronRight:
      polyline(dl, g, {{9, 5}, {16, 12}, {9, 19}}, col, s);
      break;
    case IconKind::Link:
      // The outline has its upper right corner cut off; the two open shapes that follow hang from
      // the top edge and stand on the bottom edge.
      polyline(dl, g, {{5, 4}, {16, 4}, {19, 7}, {19, 20}, {5, 20}, {5, 4}}, col, s);
      polyline(dl, g, {{9, 4}, {9, 9}, {15, 9}, {15, 4}}, col, s);
      polyline(dl, g, {{9, 20}, {9, 15}, {15, 15}, {15, 20}}, col, s);
      break;
    case IconKind::Package:
      // The outline is a hexagon; the three segments after it meet at (12, 11) and turn it into a
      // box seen from a corner.
      polyline(dl, g, {{4, 7}, {12, 3}, {20, 7}, {20, 17}, {12, 21}, {4, 17}, {4, 7}}, col, s);
      segment(dl, g.at(4, 7), g.at(12, 11), col, s);
      segment(dl, g.at(12, 11), g.at(20, 7), col, s);
      segment(dl, g.at(12, 11), g.at(12, 21), col, s);
      break;
    case IconKind::Check:
      polyline(dl, g, {{4, 12.5f}, {9, 17.5f}, {20, 6.5f}}, col, s);
      break;
    case IconKind::Spinner: {
      const float t = static_cast<float>(ImGui::GetTime());
      // Keep frames coming while a spinner shows.
      request_repaint();
      const float r = w / 3.0f;
      for (int i = 0; i <= 24; ++i) {
        // Points lie π/16 apart, so 24 steps span 1.5π, three quarters of a circle, and the gap
        // makes the turning visible. The start angle grows by 3 radians a second, about one turn
        // every 2.1 seconds.
        const float a = 3.0f * t + static_cast<float>(i) * kPi / 16.0f;
        dl->PathLineTo(ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a)));
      }
      // Flags of 0 leave the arc open. Stroking also empties the draw list's path, so the next
      // shape starts afresh.
      dl->PathStroke(col, 0, s);
      break;
    }
    case IconKind::Pencil:
      polyline(dl, g, {{17, 3}, {21, 7}, {7.5f, 20.5f}, {2, 22}, {3.5f, 16.5f}, {17, 3}}, col, s);
      break;
    case IconKind::Gear: {
      dl->AddCircle(c, 0.3f * w, col, 0, s);
      dl->AddCircleFilled(c, 0.1f * w, col);
      // Eight teeth, 45 degrees apart, run outwards from the ring: in a 48-point icon from radius
      // 14.4 to about 20.2.
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4.0f;  // clockwise on screen (y down)
        const ImVec2 d(std::cos(a), std::sin(a));
        segment(dl, ImVec2(c.x + d.x * 0.3f * w, c.y + d.y * 0.3f * w),
                ImVec2(c.x + d.x * 0.42f * w, c.y + d.y * 0.42f * w), col, s);
      }
      break;
    }
    case IconKind::Dashboard:
      // Four tiles of 7 units with gaps of 4. Strokes kept inside the edges stop thick lines from
      // narrowing the gaps.
      inner_rect(dl, g.at(3, 3), g.at(10, 10), col, s);
      inner_rect(dl, g.at(14, 3), g.at(21, 10), col, s);
      inner_rect(dl, g.at(14, 14), g.at(21, 21), col, s);
      inner_rect(dl, g.at(3, 14), g.at(10, 21), col, s);
      break;
  }
}

namespace {

void record_icon(const char* kind, std::string_view id, IconKind icon, const Response& r,
                 Color color) {
  // Leaves before any string is built, so widgets pay almost nothing when no recorder is set.
  if (item_recorder() == nullptr) return;
  ItemRecord rec;
  rec.kind = kind;
  rec.id = std::string(id);
  rec.text = std::string(icon_name(icon));
  rec.min = r.min;
  rec.max = r.max;
  rec.color = color;
  rec.enabled = r.enabled;
  rec.visible = r.visible;
  record_item(std::move(rec));
}

}  // namespace

Response icon_label(IconKind kind, float size, Color color) {
  const std::string id = "icon:" + std::string(icon_name(kind));
  Response r = allocate(id, ImVec2(size, size), Sense::Hover);
  if (r.visible) paint_icon(ImGui::GetWindowDrawList(), kind, r.min, r.max, color);
  record_icon("icon", id, kind, r, color);
  return r;
}

Response icon_button(std::string_view id, Color hover_color, IconKind kind, float size,
                     Color color) {
  Response r = allocate(id, ImVec2(size, size), Sense::Click);
  // allocate has already settled the hover state, so the colour follows the pointer within the
  // same frame.
  const Color drawn = r.hovered ? hover_color : color;
  if (r.visible) paint_icon(ImGui::GetWindowDrawList(), kind, r.min, r.max, drawn);
  record_icon("icon_button", id, kind, r, drawn);
  return r;
}

Response tile_icon_button(std::string_view id, const Palette& p, IconKind kind, bool highlighted) {
  Response r = allocate(id, ImVec2(32, 32), Sense::Click);
  // Chosen outside the visibility check because the record below needs it even when nothing is
  // painted.
  const Color icon_color = highlighted ? p.accent : tint(p.ink, 0.55f);
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The background goes in first, since a draw list paints in the order of its calls and would
    // otherwise tint the icon.
    if (highlighted) dl->AddRectFilled(r.min, r.max, im_color(tint(p.accent, 0.14f)));
    paint_icon(dl, kind, r.min, r.max, icon_color);
  }
  record_icon("tile", id, kind, r, icon_color);
  return r;
}

}  // namespace kestrove::gui
