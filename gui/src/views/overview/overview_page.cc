/*
 * Draws the overview page in two parts: a hero row with the title and the check button, and a
 * dashboard of stat tiles above the cards. Layout is by absolute cursor position: a block notes
 * where it starts, places its pieces, takes its bottom edge from ImGui's last item rectangle, and
 * leaves the cursor there for the next block. The button reads the job slot that
 * start_check_everything fills. The dashboard draws from one summary held by the App, and a card's
 * wish to discard it travels back as a bool, acted on once drawing is over.
 */
#include "views/overview/overview_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/job_results.h"
#include "core/file_classify.h"
#include "jobs/verification_jobs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/overview/found_folders_card.h"
#include "views/overview/needs_attention_card.h"
#include "views/overview/storage_card.h"
#include "views/overview/this_month_card.h"
#include "views/page_layout.h"

namespace kestrove::gui {

namespace {

constexpr float kCaptionSize = 10;
constexpr float kCaptionSpacing = 1.2f;
constexpr float kSweepGap = 16;   // between the sweep label and the button
constexpr float kTileInset = 12;  // a tile's texts, from the separator before it
constexpr float kSeparatorHeight = 60;

// Drawing and measuring captions both take their font from here, so a measured width matches what
// is drawn.
FontRef caption_font() { return font(FontFace::Regular, kCaptionSize); }

// Adds up the characters one at a time, plus a gap between neighbours: three letters get two gaps,
// 2.4 points at a spacing of 1.2. Empty text returns early because size() - 1 would wrap around.
float spaced_width(std::string_view text, FontRef f, float spacing) {
  if (text.empty()) return 0;
  float w = 0;
  for (char c : text) w += text_size(std::string_view(&c, 1), f).x;  // captions are ASCII
  return w + spacing * static_cast<float>(text.size() - 1);
}

Response caption(std::string_view text, const Palette& p) {
  return spaced_label(text, caption_font(), tint(p.ink, lifted(p.label)), kCaptionSpacing);
}

std::string sweep_text(const std::optional<std::string>& last_full_sweep) {
  if (!last_full_sweep) return "not tracked yet";
  return relative_time_text(*last_full_sweep);
}

// The button and, left of it, the last full sweep, ending at `right` and
// centred on a row `height` high from `top`. Returns the lowest edge drawn.
float check_everything_card(App& app, const Palette& p, float right, float top, float height) {
  // Read once per frame, so the BeginDisabled and EndDisabled calls below stay paired. The kind of
  // job in the slot is not looked at.
  const bool busy = app.job_slot.holds_job();
  const std::string_view text = busy ? kCheckingText : kCheckEverythingText;
  const ImVec2 button = themed_button_size(text, false);
  const float button_x = right - button.x;
  // Centres the button in the row: 28 high in a row of 40 sits 6 down. One taller than the row
  // starts at its top instead of rising above it.
  const float button_y = top + std::max(0.0f, (height - button.y) / 2);
  ImGui::SetCursorScreenPos(ImVec2(button_x, button_y));
  if (busy) ImGui::BeginDisabled();
  const Response r = secondary_button(p, text, "check-everything");
  if (busy) {
    ImGui::EndDisabled();
  } else {
    item_tooltip(
        "Re-checks every signature in every tracked session and flags any folder that can't be "
        "reached anymore.");
  }
  if (r.clicked && !busy) start_check_everything(app);

  // The last full sweep: a caption over the time.
  const std::string when = sweep_text(app.app_config.last_full_sweep);
  const FontRef mono = font(TextStyle::Monospace);
  // The group ends a fixed gap left of the button, so its width must be known before it is drawn:
  // the wider of caption and time.
  const float group_w = std::max(spaced_width("LAST FULL SWEEP", caption_font(), kCaptionSpacing),
                                 text_size(when, mono).x);
  // Has to match what the group draws below: the caption, the vspace(2) and the time.
  const float group_h = kCaptionSize + 2 + mono.size;
  ImGui::SetCursorScreenPos(
      ImVec2(button_x - kSweepGap - group_w, top + std::max(0.0f, (height - group_h) / 2)));
  ImGui::BeginGroup();
  caption("LAST FULL SWEEP", p);
  vspace(2);
  label(when, mono, tint(p.ink, lifted(p.faint)));
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so this compares the button's bottom with the
  // group's.
  return std::max(button_y + button.y, ImGui::GetItemRectMax().y);
}

// One tile, `width` wide at the cursor; returns its bottom edge.
float stat_tile(const StatTile& tile, float width, float inset, const Palette& p) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + inset, start.y));
  {
    // The inset is taken off the width too, which keeps the tile's right edge at start.x + width.
    FixedColumn column(width - inset);
    vspace(14);
    caption(tile.caption, p);
    vspace(4);
    label(tile.value, font(FontFace::ExtraBold, 30), tile.highlighted ? p.warn : p.ink);
    vspace(4);
    wrapped_label(tile.sub_line, font(TextStyle::Small), tint(p.ink, lifted(p.text_3)));
    vspace(14);
  }
  return ImGui::GetItemRectMax().y;
}

// The tiles side by side with a separator after each but the last.
void stat_tile_row(const std::array<StatTile, 4>& tiles, float tile_width, const Palette& p) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float bottom = start.y;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // The extra 1 leaves room for the separator: with tiles 200 wide they start at 0, 201, 402 and
    // 603.
    const float x = start.x + static_cast<float>(i) * (tile_width + 1);
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    ImGui::PushID(static_cast<int>(i));
    bottom = std::max(bottom, stat_tile(tiles[i], tile_width, i == 0 ? 0 : kTileInset, p));
    ImGui::PopID();
  }
  const float row_h = bottom - start.y;
  // Separators have a fixed height and are centred on the tallest tile, so they wait until the row
  // has been drawn: a row 100 high puts them 20 down.
  const float sep_top = start.y + std::max(0.0f, (row_h - kSeparatorHeight) / 2);
  const Color line = tint(p.ink, p.hairline);
  for (std::size_t i = 0; i + 1 < tiles.size(); ++i) {
    // The one-point gap before tile i + 1: with tiles 200 wide, the first line is at 200 and the
    // second tile at 201.
    const float x = start.x + static_cast<float>(i + 1) * (tile_width + 1) - 1;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x + 0.5f, sep_top),
                                        ImVec2(x + 0.5f, sep_top + kSeparatorHeight),
                                        im_color(line), 1.0f);
    // AddLine makes no ImGui item, so the separator is recorded by hand.
    record_item(make_record("separator", "tile-separator", ImVec2(x, sep_top),
                            ImVec2(x + 1, sep_top + kSeparatorHeight), "", line));
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
}

void show_overview_stats(float page_width, const OverviewSummary& summary, const Palette& p) {
  const float content = std::max(page_width - 2 * kPageMargin, 0.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + kPageMargin, start.y));
  FixedColumn group(content);
  const Color rule = tint(p.ink, p.divider);
  top_edge_rule(rule, 2);
  stat_tile_row(overview_stat_tiles(summary), 0.25f * content, p);
  top_edge_rule(rule, 2);
}

// The cards in one column or two; true when a card asked for the summary to
// be discarded.
bool overview_card_columns(float page_width, App& app, const OverviewSummary& summary,
                           const Palette& p) {
  const float content = std::max(page_width - 2 * kPageMargin, 0.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float left = start.x + kPageMargin;
  bool discard = false;
  float bottom = start.y;
  ImGui::SetCursorScreenPos(ImVec2(left, start.y));
  // At the threshold the main column gets 634 - 22 - 292 = 320 points.
  if (content >= kTwoColumnsFrom) {
    const float main_width = content - kColumnGap - kSideColumnWidth;
    {
      FixedColumn main(main_width);
      needs_attention_card(app, summary, p);
      vspace(kColumnGap);
      discard = found_untracked_card(app, summary, p);
    }
    // Must be read before the side column is drawn, which replaces the last item. The read after
    // the branches adds the side column, so the taller one sets the bottom.
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(left + main_width + kColumnGap, start.y));
    {
      FixedColumn side(kSideColumnWidth);
      storage_card(summary, p);
      vspace(kColumnGap);
      this_month_card(summary, p);
    }
  } else {
    FixedColumn single(content);
    needs_attention_card(app, summary, p);
    vspace(kColumnGap);
    discard = found_untracked_card(app, summary, p);
    vspace(kColumnGap);
    storage_card(summary, p);
    vspace(kColumnGap);
    this_month_card(summary, p);
  }
  bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  return discard;
}

}  // namespace

std::array<StatTile, 4> overview_stat_tiles(const OverviewSummary& s) {
  std::array<StatTile, 4> tiles;
  tiles[0] = StatTile{fmt::format("{}", s.sessions_tracked),
                      fmt::format("{} signed something this month", s.sessions_signed_this_month),
                      "SESSIONS TRACKED", false};

  // Also keeps the division below from dividing by zero.
  if (s.coverage && s.coverage->total > 0) {
    // The product is taken in 128 bits because tracked * 100 could overflow 64. The division
    // rounds down: 2 of 3 gives 66%, and 999 of 1000 gives 99%, not 100%.
    const unsigned __int128 share =
        static_cast<unsigned __int128>(s.coverage->tracked) * 100 / s.coverage->total;
    tiles[1] = StatTile{
        fmt::format("{}%", static_cast<std::uint64_t>(share)),
        fmt::format("{} of {} session folders found", s.coverage->tracked, s.coverage->total),
        "COVERAGE", false};
  } else {
    tiles[1] = StatTile{"\u2014", "Not available yet \u2014 no session folders to compare against",
                        "COVERAGE", false};
  }

  std::size_t urgent = 0;
  for (const AttentionItem& it : s.attention) urgent += it.urgent ? 1 : 0;
  const std::size_t items = s.attention.size();
  // The count is padded to two digits, so 3 reads "03". One item is enough to highlight the tile,
  // urgent or not.
  tiles[2] =
      StatTile{fmt::format("{:02}", items),
               items == 0 ? std::string("nothing found, from what this pass can check")
                          : fmt::format("{} urgent, {} worth a look", urgent, items - urgent),
               "NEEDS ATTENTION", items > 0};

  tiles[3] = StatTile{format_byte_size(history_bytes(s)), "\u2014 free on this disk",
                      "SIGNED HISTORY", false};
  return tiles;
}

// The slot is not tested here; the button calls this only when it holds no job.
void start_check_everything(App& app) {
  app.status.reset();
  app.status_from_session_job = false;
  start_job(app.job_slot, JobResultKind::AllVerified, run_verify_all_job);
  request_repaint();  // the button reads "Checking…" from the next frame
}

void show_overview_hero(const Palette& p, App& app) {
  ScopedTightSpacing tight;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Taken before the cursor moves, since the available width is counted from the cursor.
  const float right = start.x + std::max(0.0f, ImGui::GetContentRegionAvail().x);
  ImGui::SetCursorScreenPos(ImVec2(start.x + kPageMargin, start.y));
  ImGui::BeginGroup();
  caps_label(p, "Studio overview", p.accent, 11);
  vspace(3);
  label("Everything's on the record", font(TextStyle::H3), p.ink);
  ImGui::EndGroup();
  // The title's height is the row in which the button and sweep time are centred, so the title is
  // drawn first.
  const float title_bottom = ImGui::GetItemRectMax().y;
  const float card_bottom =
      check_everything_card(app, p, right - kPageMargin, start.y, title_bottom - start.y);
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(title_bottom, card_bottom)));
  // Moving the cursor alone does not extend the window's content in ImGui; submitting an empty
  // item there does.
  ImGui::Dummy(ImVec2(0, 0));
}

void show_overview_dashboard(const Palette& p, float page_width, App& app) {
  if (!app.overview_summary) {
    ImGui::Indent(kPageMargin);
    add_space(16);
    label(kReadingSessionsText, font(TextStyle::Body), tint(p.ink, 0.58f));
    ImGui::Unindent(kPageMargin);
    return;
  }
  bool discard = false;
  {
    ScopedTightSpacing tight;
    // Every card of this frame draws from the summary the page began with,
    // also after a card asked for it to be discarded.
    const OverviewSummary& summary = *app.overview_summary;
    show_overview_stats(page_width, summary, p);
    vspace(22);
    discard = overview_card_columns(page_width, app, summary, p);
    vspace(24);
  }
  // The reference to the summary has gone out of scope by now, so no card is still drawing from
  // it.
  if (discard) discard_overview_summary(app);
}

}  // namespace kestrove::gui
