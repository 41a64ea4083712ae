#pragma once
// The one shell every dialog is drawn in: a modal area whose tinted backdrop
// covers the whole window, a centred frame of fixed width and, inside it, a
// header (a small upper-case kicker above the title), a divider, the body, a
// second divider and a footer row whose buttons run from right to left.
//
// A dialog is open while its open flag is set. The page that owns it calls
// show_modal_dialog for it once per frame and, when that returns true, clears
// the flag and resets the dialog's inputs (dialogs/dialog_state.h).
//
// Stacking: a dialog drawn while another dialog drawn earlier in the same frame
// is still open is drawn inside that one's scope, above it, so both stay open
// (the toolkit keeps one modal per level). Escape, a click on the backdrop and
// Enter act on the topmost dialog only. A modal of the toolkit that nothing
// drew in a frame is closed when that frame ends, so it can never keep
// blocking the window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "icons/icons.h"
#include "theme/palette.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

// A frame's inner margins, in points.
struct Margins {
  float left = 0;
  float right = 0;
  float top = 0;
  float bottom = 0;
};

inline constexpr Margins kDialogHeaderMargins{22, 22, 17, 17};
inline constexpr Margins kDialogBodyMargins{22, 22, 20, 20};
inline constexpr Margins kDialogFooterMargins{22, 22, 14, 14};
// Around the failure line between the body and the footer.
inline constexpr Margins kDialogErrorMargins{22, 22, 0, 16};

// What the owning page passes for one dialog in one frame. The views name
// text fixed in the program; whatever the dialog's state holds, which its
// body or footer may change while the shell still draws, is held as a copy.
struct DialogSettings {
  // The modal area's identifier: fixed per dialog, used by no other area.
  std::string_view modal_id;
  float width = 0;  // exact width of the dialog's content
  std::string_view kicker;
  Color kicker_color;
  std::string title;  // one line; cut with an ellipsis when too wide
  // Replaces the frame's border and the header's divider when present.
  std::optional<Stroke> accent_stroke;
  // The body's frame; without one the body is drawn unframed and frames its
  // own parts.
  std::optional<Margins> body_margins = kDialogBodyMargins;
  bool busy = false;  // a job's result is awaited
  bool ready = true;  // the dialog's own condition for its primary button
  // The failure of the job this dialog started (dialog_job_error), said
  // above the footer, wrapped, in the danger colour; empty: none. A copy: the
  // body drawn before it may replace the failure it was taken from (a file
  // chooser that fails again), and the line then shows the one it held.
  std::string error;
};

// The options of a footer's primary button.
struct PrimaryButton {
  std::optional<IconKind> icon;
  // Whether it is drawn enabled; by default when it may be pressed.
  std::optional<bool> enabled;
  // Shown while the pointer rests on the enabled button.
  std::string_view hover_text;
  // Shown while the pointer rests on the button and the dialog is not ready.
  std::string_view disabled_reason;
  // Its job appends to a ledger or creates something: a press, by the
  // pointer or by Enter, counts once (ButtonLook::counts_once).
  bool counts_once = false;
};

// The footer's row: items are placed from the right edge leftwards, in the
// order the footer adds them (primary button first, secondary last), each
// centred vertically in the row.
class FooterRow {
 public:
  FooterRow(bool busy, bool ready, bool enter_pressed)
      : busy_(busy), ready_(ready), enter_pressed_(enter_pressed) {}

  bool busy() const { return busy_; }
  bool ready() const { return ready_; }
  // The primary button may be pressed: ready and no job running.
  bool may_press() const { return ready_ && !busy_; }
  // Enter (either one, any modifiers) went down this frame while this dialog
  // is the topmost; a key held down counts once.
  bool enter_pressed() const { return enter_pressed_; }

  // Moves the cursor so that an item of `size` ends where the row's items so
  // far begin (the first at the right edge).
  void place(ImVec2 size);

  Response button(std::string_view text, const ButtonLook& look, std::string_view id = {});
  Response secondary_button(const Palette& p, std::string_view text, std::string_view id = {});
  Response danger_button(const Palette& p, std::string_view text, std::string_view id = {});
  // `on_accent` text on an `accent` fill, in a scope that is disabled unless
  // it may be pressed (or as `options.enabled` says).
  Response primary_button(const Palette& p, std::string_view text,
                          const PrimaryButton& options = {});
  // Whether the dialog is confirmed this frame: the primary button was
  // clicked, or Enter was pressed in a dialog that Enter confirms; either
  // only while it may be pressed. Enter is a press of a primary button that
  // counts once as a click is (take_single_press). Asked once per frame.
  bool confirmed(const Response& primary, bool enter_confirms) const;

  // Asks the shell to close the dialog, as a backdrop click would.
  void request_close() { close_requested_ = true; }
  bool close_requested() const { return close_requested_; }

 private:
  friend void dialog_footer_row(FooterRow& row, const std::function<void(FooterRow&)>& footer);
  bool busy_;
  bool ready_;
  bool enter_pressed_;
  bool close_requested_ = false;
  bool primary_counts_once_ = false;
  float right_ = 0;  // where the next item ends
  float top_ = 0;
  float height_ = 0;
};

using DialogBody = std::function<void()>;
using DialogFooter = std::function<void(FooterRow&)>;

// Draws one open dialog for this frame: its modal area and backdrop, the
// frame and the shell inside it. The frame opens centred in the window and
// then keeps its place and never shrinks while the dialog stays open (its
// footer staying at its bottom edge), so that nothing moves under the pointer
// when its content changes; grown, it reaches further down, moving up only
// as far as it must to stay inside the window. True when closing is requested: a click on
// the backdrop or Escape while it is the topmost dialog, or the footer's
// request. The modal is closed then; the caller clears the open flag and
// resets the dialog's inputs.
bool show_modal_dialog(const DialogSettings& settings, const Palette& p, const DialogBody& body,
                       const DialogFooter& footer);

// The shell inside the dialog frame: header, divider, body, the job's
// failure when there is one, divider, footer.
void show_dialog(const DialogSettings& settings, const Palette& p, const DialogBody& body,
                 const DialogFooter& footer, FooterRow& row);

// The kicker through caps_label at 11 points, 3 points of space, then the
// title in the "title" style and `ink` on one line.
void draw_dialog_header(const Palette& p, std::string_view kicker, Color kicker_color,
                        std::string_view title);

// A line across the whole available width along the top of a zero-height
// strip: the given stroke, else 2 points in ink × divider.
void draw_dialog_divider(const Palette& p, const std::optional<Stroke>& stroke);

// The body of a dialog that is disabled while busy: "Loading…" alone while
// loading; else the content in a scope that is disabled when busy, followed
// by "Working…" when busy and the working notice is on.
void dialog_body(const Palette& p, bool busy, bool working_notice,
                 const std::function<void()>& content, bool loading = false);

// The footer's row: runs `footer` with the row placing its items.
void dialog_footer_row(FooterRow& row, const std::function<void(FooterRow&)>& footer);

// A frame without fill or stroke: what runs between begin and end is laid out
// inside the margins, and the frame takes the whole available width.
class MarginFrame {
 public:
  explicit MarginFrame(const Margins& margins);
  ~MarginFrame();
  MarginFrame(const MarginFrame&) = delete;
  MarginFrame& operator=(const MarginFrame&) = delete;

 private:
  Margins margins_;
  float start_y_ = 0;
  float content_max_x_ = 0;
  float work_max_x_ = 0;
};

// Whether the dialog with this modal identifier was shown in the last frame
// and is still open in the toolkit, but was not drawn in this one: its page no
// longer draws it. The caller then closes it (clears its flag, resets it).
// Ask before the frame ends.
bool dialog_went_stale(std::string_view modal_id);

}  // namespace kestrove::gui
