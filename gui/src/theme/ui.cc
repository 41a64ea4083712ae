#include "theme/ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include "core/utf8.h"
#include "theme/style.h"

namespace kestrove::gui {

namespace {

ItemRecorder* g_recorder = nullptr;

constexpr std::string_view kEllipsis = "\u2026";
// Hover texts wrap at this many times their font's size.
constexpr float kHoverWidthEms = 28.0f;
// The most a hover shows in lines of it (kHoverMaxBytes bounds its bytes).
constexpr std::size_t kHoverMaxLines = 30;

ImGuiID hash_id(std::string_view id) {
  // The toolkit reads an empty range as a zero-terminated text, which a view
  // need not be (a default view points nowhere), and an empty id at a
  // window's root is the window's own id, which it refuses: hash a fixed
  // text instead.
  if (id.empty()) return ImGui::GetCurrentWindow()->GetID("##empty");
  return ImGui::GetCurrentWindow()->GetID(id.data(), id.data() + id.size());
}

void record_text_item(const char* kind, std::string_view text, const Response& r, FontRef f,
                      Color color) {
  if (g_recorder == nullptr) return;
  ItemRecord rec;
  rec.kind = kind;
  rec.id = std::string(text);
  rec.min = r.min;
  rec.max = r.max;
  rec.text = std::string(text);
  rec.color = color;
  rec.enabled = r.enabled;
  rec.visible = r.visible;
  rec.face = face_of(f);
  rec.font_size = f.size;
  record_item(std::move(rec));
}

}  // namespace

Response allocate(std::string_view id, ImVec2 size, Sense sense) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Response r;
  r.enabled = items_enabled();
  if (window->SkipItems) return r;
  // Only clickable items need an id; a label's text is never hashed into one.
  if (sense == Sense::Click) r.id = hash_id(id);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  r.min = bb.Min;
  r.max = bb.Max;
  ImGui::ItemSize(size);
  r.visible = ImGui::ItemAdd(bb, sense == Sense::Click ? r.id : 0);
  if (!r.visible) return r;
  if (sense == Sense::Click) {
    r.clicked = ImGui::ButtonBehavior(bb, r.id, &r.hovered, &r.held);
    // What a click changes may show in items drawn before it in this frame:
    // draw the next frame too, even when no more input comes.
    if (r.clicked) request_repaint();
  } else {
    r.hovered = ImGui::IsItemHovered();
  }
  return r;
}

bool items_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// Items in a disabled scope fade with the style's alpha, as the toolkit's own do.
ImU32 faded_color(Color c) {
  ImVec4 v = im_color_vec(c);
  v.w *= ImGui::GetStyle().Alpha;
  return ImGui::ColorConvertFloat4ToU32(v);
}

Color faded_palette_color(Color c) { return tint(c, ImGui::GetStyle().Alpha); }

ImVec2 text_size(std::string_view text, FontRef f) {
  if (text.empty()) return ImVec2(0, f.size);
  return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

std::string fit_with_ellipsis(std::string_view text, FontRef f, float max_width, bool* cut) {
  // The toolkit lays a line out as the sum of its characters' advances, read
  // character by character as here; a line break or tab counts as the space
  // it is shown as.
  const ImFont* face = f.font;
  const float scale = f.size / face->FontSize;
  auto advance = [face, scale](unsigned int c) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return (c < static_cast<unsigned int>(face->IndexAdvanceX.Size) ? face->IndexAdvanceX[c]
                                                                    : face->FallbackAdvanceX) *
           scale;
  };
  const float room = max_width - text_size(kEllipsis, f).x;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* kept = begin;  // the end of the longest start that leaves room for "…"
  const char* at = begin;
  float used = 0;
  bool too_wide = false;
  while (at < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, at, end);
    used += advance(c);
    if (used > max_width) {
      too_wide = true;
      break;
    }
    at += std::max(n, 1);
    if (used <= room) kept = at;
  }
  if (cut != nullptr) *cut = too_wide;
  std::string out(begin, too_wide ? kept : end);
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (too_wide && room >= 0) out += kEllipsis;
  return out;
}

std::string whole_text_hover(std::string_view whole, std::string_view hover) {
  if (hover.starts_with(whole) && (hover.size() == whole.size() || hover[whole.size()] == '\n')) {
    return std::string(hover);
  }
  std::string tip(whole);
  if (!hover.empty()) {
    tip += '\n';
    tip += hover;
  }
  return tip;
}

Response cut_label(std::string_view text, FontRef f, Color color, float max_width,
                   std::string_view hover) {
  bool cut = false;
  const std::string line = fit_with_ellipsis(text, f, std::max(0.0f, max_width), &cut);
  Response r = label(line, f, color);
  const std::string tip = cut ? whole_text_hover(text, hover) : std::string(hover);
  if (!tip.empty()) item_tooltip(tip);
  return r;
}

Response label(std::string_view text, FontRef f, Color color) {
  const ImVec2 size = text_size(text, f);
  Response r = allocate(text, size, Sense::Hover);
  if (r.visible && !text.empty()) {
    ImGui::GetWindowDrawList()->AddText(f.font, f.size, r.min, faded_color(color), text.data(),
                                        text.data() + text.size());
  }
  record_text_item("label", text, r, f, color);
  return r;
}

Response wrapped_label(std::string_view text, FontRef f, Color color) {
  const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 size = text.empty() ? ImVec2(0, f.size)
                                   : f.font->CalcTextSizeA(f.size, FLT_MAX, wrap, text.data(),
                                                           text.data() + text.size());
  Response r = allocate(text, size, Sense::Hover);
  if (r.visible && !text.empty()) {
    ImGui::GetWindowDrawList()->AddText(f.font, f.size, r.min, faded_color(color), text.data(),
                                        text.data() + text.size(), wrap);
  }
  record_text_item("label", text, r, f, color);
  return r;
}

Response spaced_label(std::string_view text, FontRef f, Color color, float letter_spacing) {
  // Measure glyph by glyph, adding the spacing between letters.
  std::vector<std::pair<std::size_t, std::size_t>> glyphs;  // byte ranges
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = utf8_decode(text, i, &cp);
    if (n == 0) n = 1;
    glyphs.emplace_back(i, n);
    i += n;
  }
  float width = 0;
  std::vector<float> advances;
  advances.reserve(glyphs.size());
  for (const auto& [start, len] : glyphs) {
    const float w = text_size(text.substr(start, len), f).x;
    advances.push_back(w);
    width += w;
  }
  if (glyphs.size() > 1) width += letter_spacing * static_cast<float>(glyphs.size() - 1);
  Response r = allocate(text, ImVec2(width, f.size), Sense::Hover);
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float x = r.min.x;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const auto [start, len] = glyphs[i];
      dl->AddText(f.font, f.size, ImVec2(x, r.min.y), faded_color(color), text.data() + start,
                  text.data() + start + len);
      x += advances[i] + letter_spacing;
    }
  }
  record_text_item("label", text, r, f, color);
  return r;
}

std::string bounded_hover_text(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  bool cut = false;
  if (text.size() > kHoverMaxBytes) {
    end = begin + kHoverMaxBytes;
    while (end > begin && (static_cast<unsigned char>(*end) & 0xC0) == 0x80) --end;
    cut = true;
  }
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (ctx == nullptr || ctx->IO.Fonts->Fonts.empty()) {  // nothing to measure with
    return cut ? std::string(begin, end) + std::string(kEllipsis) : std::string(text);
  }
  // Hovers show in the default font, wrapped where show_tooltip wraps them.
  const FontRef f{ImGui::GetDefaultFont(), ImGui::GetDefaultFont()->FontSize};
  const float wrap = f.size * kHoverWidthEms - ImGui::GetStyle().WindowPadding.x;
  const std::vector<DrawnLine> lines =
      drawn_lines(*f.font, f.size, begin, end, wrap, kHoverMaxLines + 1);
  if (!cut && lines.size() <= kHoverMaxLines) return std::string(text);
  if (lines.empty()) return std::string(kEllipsis);
  const DrawnLine& last = lines[std::min(lines.size(), kHoverMaxLines) - 1];
  std::string shown(begin, last.begin);
  bool last_cut = false;
  shown += fit_with_ellipsis(std::string_view(last.begin, last.end - last.begin), f,
                             wrap - text_size(kEllipsis, f).x, &last_cut);
  if (!last_cut) shown += kEllipsis;
  return shown;
}

void show_tooltip(std::string_view text) {
  const std::string shown = bounded_hover_text(text);
  // The style's window padding is the popups' margin.
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * kHoverWidthEms);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  // Noted once it shows: a new tooltip takes a frame hidden to find its size.
  if (g_recorder != nullptr && !ImGui::GetCurrentWindow()->Hidden) {
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    record_item(make_record("tooltip", "tooltip", at, ImVec2(at.x + size.x, at.y + size.y), shown,
                            Color{}));
  }
  ImGui::EndTooltip();
}

void log_last_item_hover(std::string_view text) {
  if (g_recorder != nullptr && !g_recorder->items.empty()) {
    g_recorder->items.back().tooltip = bounded_hover_text(text);
  }
}

void item_tooltip(std::string_view text) {
  log_last_item_hover(text);
  if (ImGui::IsItemHovered()) show_tooltip(text);
}

void add_space(float points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->DC.LayoutType == ImGuiLayoutType_Horizontal) {
    window->DC.CursorPos.x += points;
  } else {
    window->DC.CursorPos.y += points;
  }
}

const ItemRecord* ItemRecorder::find(std::string_view id) const {
  for (const auto& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const ItemRecord* ItemRecorder::find_text(std::string_view text) const {
  for (const auto& item : items) {
    if (item.text == text) return &item;
  }
  return nullptr;
}

namespace {

bool g_repaint = false;

// When the press that started the last job of a counts-once control went
// down, and the press taken in the current frame, in the toolkit's time. Kept
// with the toolkit context it belongs to (as the user data of a hook that
// frees it when the context ends).
struct SinglePressRecord {
  std::optional<double> job_press_time;
  std::optional<double> taken_time;
  int taken_frame = -1;
};

void forget_single_press_record(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<SinglePressRecord*>(hook->UserData);
}

SinglePressRecord& single_press_record() {
  ImGuiContext& g = *GImGui;
  for (const ImGuiContextHook& hook : g.Hooks) {
    if (hook.Callback == forget_single_press_record) {
      return *static_cast<SinglePressRecord*>(hook.UserData);
    }
  }
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = forget_single_press_record;
  hook.UserData = new SinglePressRecord;
  ImGui::AddContextHook(&g, &hook);
  return *static_cast<SinglePressRecord*>(hook.UserData);
}

// A click ends when the pointer's button goes up: the press began when it
// went down. A press by any other means happens in this frame.
bool pressed_by_pointer() { return ImGui::GetIO().MouseReleased[ImGuiMouseButton_Left]; }

double press_time() {
  return pressed_by_pointer() ? ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left]
                              : ImGui::GetTime();
}

}  // namespace

bool take_single_press() {
  const ImGuiIO& io = ImGui::GetIO();
  if (pressed_by_pointer() && io.MouseClickedLastCount[ImGuiMouseButton_Left] >= 2) return false;
  SinglePressRecord& record = single_press_record();
  const double at = press_time();
  if (record.job_press_time && std::abs(at - *record.job_press_time) < io.MouseDoubleClickTime) {
    return false;
  }
  record.taken_time = at;
  record.taken_frame = ImGui::GetFrameCount();
  return true;
}

void note_single_press_started_job() {
  if (ImGui::GetCurrentContext() == nullptr) return;  // a job started without a window
  SinglePressRecord& record = single_press_record();
  if (record.taken_time && record.taken_frame == ImGui::GetFrameCount()) {
    record.job_press_time = record.taken_time;
  }
}

void request_repaint() { g_repaint = true; }

bool take_repaint_request() {
  const bool r = g_repaint;
  g_repaint = false;
  return r;
}

void set_item_recorder(ItemRecorder* recorder) { g_recorder = recorder; }
ItemRecorder* item_recorder() { return g_recorder; }

void record_item(ItemRecord record) {
  if (g_recorder == nullptr) return;
  if (!record.tooltip.empty()) record.tooltip = bounded_hover_text(record.tooltip);
  if (record.clip_min.x == record.clip_max.x && record.clip_min.y == record.clip_max.y &&
      GImGui != nullptr && GImGui->CurrentWindow != nullptr) {
    record.clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    record.clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
  }
  g_recorder->items.push_back(std::move(record));
}

void log_region_begin(std::string_view name, ImVec2 min, ImVec2 max) {
  if (g_recorder != nullptr) record_item(make_record("region", name, min, max, "", Color{}));
}

void log_region_end(std::string_view name) {
  if (g_recorder != nullptr) {
    record_item(make_record("region-end", name, ImVec2(0, 0), ImVec2(0, 0), "", Color{}));
  }
}

ItemRecord make_record(std::string_view kind, std::string_view id, ImVec2 min, ImVec2 max,
                       std::string_view text, Color color) {
  ItemRecord rec;
  rec.kind = std::string(kind);
  rec.id = std::string(id);
  rec.min = min;
  rec.max = max;
  rec.text = std::string(text);
  rec.color = color;
  rec.enabled = items_enabled();
  return rec;
}

FontFace face_of(const FontRef& f) {
  for (FontFace face :
       {FontFace::Regular, FontFace::SemiBold, FontFace::ExtraBold, FontFace::Mono}) {
    if (font(face, f.size).font == f.font) return face;
  }
  return FontFace::Regular;
}

}  // namespace kestrove::gui
