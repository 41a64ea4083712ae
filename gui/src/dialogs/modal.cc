#include "dialogs/modal.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "theme/fonts.h"
#include "theme/style.h"

namespace kestrove::gui {

namespace {

constexpr ImGuiWindowFlags kModalFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Modal;

constexpr float kFooterRowHeight = 35;  // a button's least height

// What the shell remembers of one toolkit context between its calls.
struct ShownModal {
  ImGuiID id = 0;
  std::string name;
  int level = 0;  // its place in the toolkit's stack of open popups
  bool open = true;
};

// Where an open dialog stands: the top of its frame below the window's
// centre, and the tallest it has been. Kept while it stays open, so that a
// dialog whose content changes (a message appears, a tab is chosen) neither
// moves nor shrinks under the pointer.
struct Placement {
  ImGuiID id = 0;
  float top = 0;
  float height = 0;
  float footer_height = 0;  // of its second divider and footer, as last drawn
};

struct ModalBook {
  ImGuiContext* context = nullptr;
  int frame = -1;                 // the frame the lists below belong to
  std::vector<ShownModal> shown;  // drawn this frame, in drawing order
  std::vector<ImGuiID> drawn;     // ids drawn this frame
  // As the last frame ended, after stale modals were closed:
  ImGuiID top_at_frame_end = 0;            // the topmost open popup
  std::vector<ImGuiID> open_at_frame_end;  // every open popup
  std::vector<Placement> placements;       // of the dialogs open now
};

std::vector<std::unique_ptr<ModalBook>>& books() {
  static auto* list = new std::vector<std::unique_ptr<ModalBook>>;
  return *list;
}

void end_of_frame(ImGuiContext* ctx, ImGuiContextHook*);
void forget_context(ImGuiContext* ctx, ImGuiContextHook*);

ModalBook& book() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto& list = books();
  auto it =
      std::find_if(list.begin(), list.end(), [ctx](const auto& b) { return b->context == ctx; });
  ModalBook* b = nullptr;
  if (it == list.end()) {
    list.push_back(std::make_unique<ModalBook>());
    b = list.back().get();
    b->context = ctx;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Callback = end_of_frame;
    ImGui::AddContextHook(ctx, &hook);
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = forget_context;
    ImGui::AddContextHook(ctx, &hook);
  } else {
    b = it->get();
  }
  if (b->frame != ctx->FrameCount) {
    b->frame = ctx->FrameCount;
    b->shown.clear();
    b->drawn.clear();
  }
  return *b;
}

bool contains(const std::vector<ImGuiID>& ids, ImGuiID id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Closes every popup that was open before this frame and that nothing drew in
// it (with everything above it): a modal left open that way would keep the
// window from taking any input. Then notes what stays open.
void end_of_frame(ImGuiContext* ctx, ImGuiContextHook*) {
  ModalBook& b = book();
  ImGuiContext& g = *ctx;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    const ImGuiPopupData& popup = g.OpenPopupStack[n];
    const bool drawn = popup.Window != nullptr && popup.Window->LastFrameActive == g.FrameCount;
    if (!drawn && popup.OpenFrameCount < g.FrameCount) {
      ImGui::ClosePopupToLevel(n, false);
      break;
    }
  }
  b.open_at_frame_end.clear();
  for (const ImGuiPopupData& popup : g.OpenPopupStack) b.open_at_frame_end.push_back(popup.PopupId);
  b.top_at_frame_end = g.OpenPopupStack.empty() ? 0 : g.OpenPopupStack.back().PopupId;
  // A dialog opened again is centred afresh.
  std::erase_if(b.placements,
                [&](const Placement& p) { return !contains(b.open_at_frame_end, p.id); });
}

void forget_context(ImGuiContext* ctx, ImGuiContextHook*) {
  auto& list = books();
  list.erase(
      std::remove_if(list.begin(), list.end(), [ctx](const auto& b) { return b->context == ctx; }),
      list.end());
}

ImGuiID modal_hash(std::string_view modal_id) {
  return ImHashStr(modal_id.data(), modal_id.size());
}

Placement* find_placement(ModalBook& b, ImGuiID id) {
  const auto at = std::find_if(b.placements.begin(), b.placements.end(),
                               [id](const Placement& p) { return p.id == id; });
  return at == b.placements.end() ? nullptr : &*at;
}

// Where the next dialog window goes: centred in the window when it opens;
// then where it stood, no shorter than it has been. Grown, it reaches further
// down, and moves up only as far as it must to stay inside the window.
void place_next_dialog(const Placement* placed, float width) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 centre = vp->GetCenter();
  if (placed == nullptr) {
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    return;
  }
  const float window_bottom = vp->Pos.y + vp->Size.y;
  float top = centre.y + placed->top;
  if (top + placed->height > window_bottom) top = window_bottom - placed->height;
  top = std::max(top, vp->Pos.y);
  ImGui::SetNextWindowPos(ImVec2(centre.x, top), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, placed->height), ImVec2(width, FLT_MAX));
}

// A key that went down this frame (a key held down counts once).
bool key_went_down(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// Nothing else reads the key as pressed in this frame; it stays down.
void consume_key(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  if (index >= 0) ImGui::GetIO().KeysDownDuration[index] = FLT_MIN;
}

}  // namespace

// --- Margin frames ---------------------------------------------------------

MarginFrame::MarginFrame(const Margins& margins) : margins_(margins) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  content_max_x_ = w->ContentRegionRect.Max.x;
  work_max_x_ = w->WorkRect.Max.x;
  ImGui::BeginGroup();
  start_y_ = w->DC.CursorPos.y;
  w->DC.CursorPos.y += margins_.top;
  ImGui::Indent(margins_.left);
  w->ContentRegionRect.Max.x -= margins_.right;
  w->WorkRect.Max.x -= margins_.right;
}

MarginFrame::~MarginFrame() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->ContentRegionRect.Max.x = content_max_x_;
  w->WorkRect.Max.x = work_max_x_;
  // The frame ends `bottom` below its last item and spans the full width.
  w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, start_y_ + margins_.top) + margins_.bottom;
  w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, content_max_x_);
  ImGui::EndGroup();
}

// --- Footer row ------------------------------------------------------------

void FooterRow::place(ImVec2 size) {
  const float x = right_ - size.x;
  const float y = top_ + std::max(0.0f, (kFooterRowHeight - size.y) / 2);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  right_ = x - ImGui::GetStyle().ItemSpacing.x;
  height_ = std::max(height_, y + size.y - top_);
}

Response FooterRow::button(std::string_view text, const ButtonLook& look, std::string_view id) {
  place(themed_button_size(text, look.icon.has_value()));
  return themed_button(text, look, id);
}

Response FooterRow::secondary_button(const Palette& p, std::string_view text, std::string_view id) {
  place(themed_button_size(text, false));
  return gui::secondary_button(p, text, id);
}

Response FooterRow::danger_button(const Palette& p, std::string_view text, std::string_view id) {
  place(themed_button_size(text, false));
  return gui::danger_button(p, text, id);
}

Response FooterRow::primary_button(const Palette& p, std::string_view text,
                                   const PrimaryButton& options) {
  ButtonLook look;
  look.icon = options.icon;
  look.text_color = p.on_accent;
  look.fill = p.accent;
  look.hover_fill = p.accent_hover;
  look.pressed_fill = p.accent_press;
  look.counts_once = options.counts_once;
  primary_counts_once_ = options.counts_once;
  const bool enabled = options.enabled.value_or(may_press());
  place(themed_button_size(text, look.icon.has_value()));
  ImGui::BeginDisabled(!enabled);
  Response r = themed_button(text, look);
  ImGui::EndDisabled();
  // Hover texts: the explanation on the enabled button, the reason it can't
  // be pressed while the dialog is not ready.
  std::string_view tip;
  if (!ready_ && !options.disabled_reason.empty()) {
    tip = options.disabled_reason;
  } else if (r.enabled && !options.hover_text.empty()) {
    tip = options.hover_text;
  }
  if (!tip.empty()) {
    if (ItemRecorder* log = item_recorder(); log != nullptr && !log->items.empty()) {
      log->items.back().tooltip = std::string(tip);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
      ImGui::TextUnformatted(tip.data(), tip.data() + tip.size());
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  return r;
}

bool FooterRow::confirmed(const Response& primary, bool enter_confirms) const {
  if (!may_press()) return false;
  if (primary.clicked) return true;
  return enter_confirms && enter_pressed_ && (!primary_counts_once_ || take_single_press());
}

void dialog_footer_row(FooterRow& row, const std::function<void(FooterRow&)>& footer) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImVec2 start = w->DC.CursorPos;
  const float width = ImGui::GetContentRegionAvail().x;
  row.right_ = start.x + width;
  row.top_ = start.y;
  row.height_ = kFooterRowHeight;
  footer(row);
  // The row is one item of its full width and height.
  ImGui::SetCursorScreenPos(start);
  ImGui::ItemSize(ImVec2(width, row.height_));
}

// --- The shell ---------------------------------------------------------------

void draw_dialog_header(const Palette& p, std::string_view kicker, Color kicker_color,
                        std::string_view title) {
  caps_label(p, kicker, kicker_color, 11);
  add_space(3);
  cut_label(title, font(TextStyle::Title), p.ink, ImGui::GetContentRegionAvail().x);
}

void draw_dialog_divider(const Palette& p, const std::optional<Stroke>& stroke) {
  const Stroke s = stroke.value_or(Stroke{2, tint(p.ink, p.divider)});
  const float width = ImGui::GetContentRegionAvail().x;
  const Response r = allocate("dialog-divider", ImVec2(width, 0), Sense::Hover);
  // An odd width sits on whole pixels half a point below the edge.
  const float y = r.min.y + (static_cast<int>(s.width) % 2 == 1 ? 0.5f : 0.0f);
  if (r.visible) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, y), ImVec2(r.min.x + width, y),
                                        im_color(s.color), s.width);
  }
  ItemRecord rec =
      make_record("rule", "dialog-divider", r.min, ImVec2(r.min.x + width, r.min.y), "", s.color);
  rec.font_size = s.width;  // the stroke's width
  record_item(std::move(rec));
}

void dialog_body(const Palette& p, bool busy, bool working_notice,
                 const std::function<void()>& content, bool loading) {
  if (loading) {
    label("Loading\u2026", font(TextStyle::Body), tint(p.ink, 0.58f));
    return;
  }
  ImGui::BeginDisabled(busy);
  content();
  ImGui::EndDisabled();
  if (busy && working_notice) {
    add_space(10);
    label("Working\u2026", font(TextStyle::Body), tint(p.ink, 0.58f));
  }
}

namespace {

// The shell, its second divider and footer placed no higher than
// `footer_top` (a screen position), so that a dialog kept taller than its
// content keeps its footer at its bottom edge. The height of that divider and
// footer.
float draw_shell(const DialogSettings& s, const Palette& p, const DialogBody& body,
                 const DialogFooter& footer, FooterRow& row, float footer_top) {
  {
    MarginFrame frame(kDialogHeaderMargins);
    draw_dialog_header(p, s.kicker, s.kicker_color, s.title);
  }
  draw_dialog_divider(p, s.accent_stroke);
  if (s.body_margins) {
    MarginFrame frame(*s.body_margins);
    body();
  } else {
    body();
  }
  if (!s.error.empty()) {
    Margins margins = kDialogErrorMargins;
    if (!s.body_margins) margins.top = kDialogFooterMargins.top;  // no body frame above it
    MarginFrame frame(margins);
    wrapped_label(s.error, font(TextStyle::Body), p.warn);
    if (ItemRecorder* log = item_recorder(); log != nullptr && !log->items.empty()) {
      log->items.back().id = "dialog-error";
    }
  }
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorPos.y = std::max(w->DC.CursorPos.y, footer_top);
  const float footer_start = w->DC.CursorPos.y;
  draw_dialog_divider(p, std::nullopt);
  {
    MarginFrame frame(kDialogFooterMargins);
    dialog_footer_row(row, footer);
  }
  return w->DC.CursorMaxPos.y - footer_start;
}

}  // namespace

void show_dialog(const DialogSettings& s, const Palette& p, const DialogBody& body,
                 const DialogFooter& footer, FooterRow& row) {
  draw_shell(s, p, body, footer, row, -FLT_MAX);
}

bool show_modal_dialog(const DialogSettings& s, const Palette& p, const DialogBody& body,
                       const DialogFooter& footer) {
  ModalBook& b = book();
  ImGuiContext& g = *GImGui;
  const ImGuiID id = modal_hash(s.modal_id);
  const std::string name(s.modal_id);  // also the toolkit's window name
  b.drawn.push_back(id);

  // Enter the scopes of the dialogs drawn earlier in this frame that are still
  // open, level by level, so that this one opens above them.
  int level = g.BeginPopupStack.Size;
  int entered = 0;
  for (;;) {
    const ShownModal* below = nullptr;
    for (const ShownModal& m : b.shown) {
      if (m.open && m.level == level && m.id != id) below = &m;
    }
    if (below == nullptr || !ImGui::IsPopupOpen(below->id, ImGuiPopupFlags_None)) break;
    ImGui::Begin(below->name.c_str(), nullptr, kModalFlags);  // continues its window
    ++entered;
    ++level;
  }

  if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  place_next_dialog(find_placement(b, id), s.width);
  ImGui::SetNextWindowSize(ImVec2(s.width, 0));
  const Stroke border = s.accent_stroke.value_or(Stroke{1, tint(p.ink, 0.2f)});
  ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(p.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, im_color(border.color));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border.width);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const bool visible = ImGui::Begin(name.c_str(), nullptr, kModalFlags);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // Its place is taken once it shows at its measured size (the toolkit keeps
  // a new window hidden for the frame in which it measures it).
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  Placement* placed = nullptr;
  if (visible && !window->Hidden) {
    placed = find_placement(b, id);
    if (placed == nullptr) placed = &b.placements.emplace_back(Placement{id, 0, 0, 0});
    placed->top = window->Pos.y - centre.y;
    placed->height = std::max(placed->height, window->SizeFull.y);
  }
  // The footer stays at the bottom of a dialog kept taller than its content.
  const float footer_top = placed != nullptr && placed->footer_height > 0
                               ? window->Pos.y + placed->height - placed->footer_height
                               : -FLT_MAX;
  const std::size_t shown_index = b.shown.size();
  b.shown.push_back(ShownModal{id, name, level, true});
  // The backdrop shows at full strength from the first frame.
  g.DimBgRatio = 1.0f;

  bool close = false;
  if (visible) {
    // Only the topmost dialog reacts to the backdrop, Escape and Enter. A
    // dialog is topmost when nothing is open above it, now and as the last
    // frame ended (so an Escape that closed a drop-down list this frame, or the
    // click that opened the dialog, doesn't reach it).
    const bool topmost = g.OpenPopupStack.Size == level + 1 && b.top_at_frame_end == id;
    bool enter = false;
    if (topmost) {
      const ImRect frame = ImGui::GetCurrentWindow()->Rect();
      const ImGuiIO& io = ImGui::GetIO();
      if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !frame.Contains(io.MouseClickedPos[0]) &&
          !frame.Contains(io.MousePos)) {
        close = true;
      }
      if (key_went_down(ImGuiKey_Escape)) {
        close = true;
        consume_key(ImGuiKey_Escape);
      }
      enter = key_went_down(ImGuiKey_Enter) || key_went_down(ImGuiKey_KeyPadEnter);
    }
    FooterRow row(s.busy, s.ready, enter);
    // The dialog's own width is the bound of everything in it.
    log_region_begin(name, window->Pos,
                     ImVec2(window->Pos.x + s.width, window->Pos.y + window->Size.y));
    const float footer_height = draw_shell(s, p, body, footer, row, footer_top);
    log_region_end(name);
    if (Placement* at = find_placement(b, id)) at->footer_height = footer_height;
    close = close || row.close_requested();
    if (close) ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  for (int i = 0; i < entered; ++i) ImGui::EndPopup();
  if (close) b.shown[shown_index].open = false;
  return close;
}

bool dialog_went_stale(std::string_view modal_id) {
  ModalBook& b = book();
  const ImGuiID id = modal_hash(modal_id);
  return !contains(b.drawn, id) && contains(b.open_at_frame_end, id);
}

}  // namespace kestrove::gui
