#pragma once
// The building blocks every widget of the program uses: exact allocation of a
// rectangle with the pointer sense it needs, plain labels in a chosen font and
// colour, tooltips, and a log of what each widget drew, which tests read.

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "theme/fonts.h"
#include "theme/palette.h"

namespace kestrove::gui {

enum class Sense { Hover, Click };

// What the toolkit reports for an allocated rectangle in this frame.
struct Response {
  ImGuiID id = 0;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  bool visible = false;  // overlaps the visible area, so it was painted
  bool hovered = false;
  bool held = false;     // a pointer button is held down on it
  bool clicked = false;  // clicked with the primary button, or activated by keyboard
  bool enabled = true;
};

// Allocates exactly `size` at the cursor. Hover-only items take no keyboard
// focus and no id. A clickable item's `id` is hashed into the toolkit's id and
// must be a fixed text of the program, never user text (push an id for that).
Response allocate(std::string_view id, ImVec2 size, Sense sense);

// Whether the items drawn now are enabled (not inside a disabled scope).
bool items_enabled();

// A colour as the items drawn now show it: faded by the style's alpha, which
// a disabled scope lowers to the toolkit's disabled alpha. Every part of a
// widget (fill, outline, text, icon) is painted through it, so a disabled
// widget fades as one.
ImU32 faded_color(Color c);
// The same colour as a palette colour (what the item log records).
Color faded_palette_color(Color c);

// One line of text, unwrapped, in the font and colour given.
Response label(std::string_view text, FontRef font, Color color);
// Text wrapped to the available width.
Response wrapped_label(std::string_view text, FontRef font, Color color);
// One line with extra space between letters.
Response spaced_label(std::string_view text, FontRef font, Color color, float letter_spacing);

// Size of one line of text.
ImVec2 text_size(std::string_view text, FontRef font);

// `text` on one line as it fits `max_width` in `font`, line breaks and tabs
// shown as spaces: whole when it fits, else cut after its last whole
// character that leaves room for "\u2026" and ended with it (nothing at all
// when not even "\u2026" fits). `cut` tells whether it was cut. The measuring
// stops where the room ends, so a text of any length costs what the room
// holds.
std::string fit_with_ellipsis(std::string_view text, FontRef font, float max_width,
                              bool* cut = nullptr);

// The hover text of a text shown cut: the whole text, then `hover` on the
// next line when there is one; `hover` alone when it already begins with the
// whole text.
std::string whole_text_hover(std::string_view whole, std::string_view hover = {});

// One line of `text` at most `max_width` wide, cut by fit_with_ellipsis.
// Hovering a cut line shows whole_text_hover(text, hover); an uncut line
// shows `hover` alone (nothing when empty).
Response cut_label(std::string_view text, FontRef font, Color color, float max_width,
                   std::string_view hover = {});

// The most bytes of text a hover shows.
inline constexpr std::size_t kHoverMaxBytes = 6000;

// A hover text as the window shows it: whole while it takes at most 30
// lines of the hover (and kHoverMaxBytes); else cut to that, after its last
// whole character that leaves room on the last line for "\u2026", and ended
// with it. Texts built from user data can run to any length; every hover
// and every hover text in the item log goes through here.
std::string bounded_hover_text(std::string_view text);

// A tooltip holding bounded_hover_text(text), shown now (the caller decided
// it is hovered), and noted in the item log as a "tooltip" item.
void show_tooltip(std::string_view text);

// Notes bounded_hover_text(text) as the hover text of the item logged last.
void log_last_item_hover(std::string_view text);

// Shows `text` as the tooltip of the last item while it is hovered (enabled
// items only) and notes it in the item log.
void item_tooltip(std::string_view text);

// Presses that start a job which appends to a ledger or creates something
// count once (ButtonLook::counts_once, PrimaryButton::counts_once). Such a
// press is refused when it is the second click of a double-click, or when it
// comes within the toolkit's double-click time of the press that started the
// last such job. A pointer press counts from the moment its button went down;
// any other (a key) from this frame. One record per toolkit context, shared by
// every such control.
//
// Whether a press of such a control is taken; a taken one is noted as this
// frame's press.
bool take_single_press();
// Where a job starts: when this frame's press was taken by take_single_press,
// it is the press that started a job.
void note_single_press_started_job();

// Asks for another frame soon even without input (animations, arriving
// results). The event loop takes the request once per frame.
void request_repaint();
bool take_repaint_request();

// Space along the layout direction (vertical in the default layout).
void add_space(float points);

// The item log. While a recorder is installed, every widget helper appends
// one record per item it allocates.
struct ItemRecord {
  std::string kind;  // "label", "button", "icon", "tile", "card", "image", "rule", "tooltip", ...
  std::string id;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  std::string text;
  Color color;
  bool enabled = true;
  bool visible = true;
  std::string tooltip;  // as bounded_hover_text shows it
  FontFace face = FontFace::Regular;
  float font_size = 0;
  // The clip rectangle it was drawn under: what of it can show.
  ImVec2 clip_min{0, 0};
  ImVec2 clip_max{0, 0};
};

class ItemRecorder {
 public:
  std::vector<ItemRecord> items;
  // The first record with this id (or text, when ids repeat), or nullptr.
  const ItemRecord* find(std::string_view id) const;
  const ItemRecord* find_text(std::string_view text) const;
};

// Installs the recorder (nullptr removes it).
void set_item_recorder(ItemRecorder* recorder);
ItemRecorder* item_recorder();
// Appends a record when a recorder is installed, noting the clip rectangle
// it is drawn under when it names none, and its hover text as a hover shows
// it. Every record goes through here.
void record_item(ItemRecord record);
// A record of a box that is not text.
ItemRecord make_record(std::string_view kind, std::string_view id, ImVec2 min, ImVec2 max,
                       std::string_view text, Color color);

// Marks the items logged from now until log_region_end as drawn inside a
// bounded place, such as a column or a dialog, spanning `min`..`max`: a
// "region" record before them and a "region-end" record after them.
void log_region_begin(std::string_view name, ImVec2 min, ImVec2 max);
void log_region_end(std::string_view name);

// The face of a loaded font (for records).
FontFace face_of(const FontRef& f);

}  // namespace kestrove::gui
