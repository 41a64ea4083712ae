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

struct ModalBook {
  ImGuiContext* context = nullptr;
  int frame = -1;                 // the frame the lists below belong to
  std::vector<ShownModal> shown;  // drawn this frame, in drawing order
  std::vector<ImGuiID> drawn;     // ids drawn this frame
  // As the last frame ended, after stale modals were closed:
  ImGuiID top_at_frame_end = 0;            // the topmost open popup
  std::vector<ImGuiID> open_at_frame_end;  // every open popup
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

void show_dialog(const DialogSettings& s, const Palette& p, const DialogBody& body,
                 const DialogFooter& footer, FooterRow& row) {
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
  draw_dialog_divider(p, std::nullopt);
  {
    MarginFrame frame(kDialogFooterMargins);
    dialog_footer_row(row, footer);
  }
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
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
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
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    log_region_begin(name, window->Pos,
                     ImVec2(window->Pos.x + s.width, window->Pos.y + window->Size.y));
    show_dialog(s, p, body, footer, row);
    log_region_end(name);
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
