/*
 * Decides which notice card a frame shows and draws it. The job kind, a byte, picks a row in a
 * table of texts; the decision step turns that row or the last status line into a NoticeCard, and
 * the drawing step fits the card to the width, draws it and handles its hover. Deciding touches no
 * ImGui state, so the two halves meet only in the card. Other parts of the page build cards of
 * their own and use the same drawing.
 */
#include "views/session/job_notice.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/app.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

// The row number is the JobKind byte, so the rows must stay in that enum's order. The array size
// is fixed at 15: one row too many doesn't compile, but one too few compiles and leaves empty
// texts at the end.
constexpr std::array<JobKindTexts, 15> kJobKindTexts{{
    {"Signing this take\u2026",
     "sealing the entry with the key on this machine \u2014 you can keep working",
     "Signed with the key on this machine."},
    {"Checking the history\u2026", "re-reading every entry \u2014 you can keep working",
     "Nothing was edited or removed after the fact."},
    {"Moving to a new machine\u2026", "authorizing the new key \u2014 you can keep working",
     "The new key is now authorized to keep signing."},
    {"Starting a new key\u2026", "recording the new identity \u2014 you can keep working",
     "This is now part of the visible history."},
    {"Backing up your key\u2026", "encrypting a copy with your passphrase",
     "Keep it somewhere other than this computer."},
    // The restore's own message already says it can keep signing.
    {"Restoring your key\u2026", "putting it back into this computer's secure storage", ""},
    {"Stopping tracking\u2026", "removing the signed history from this folder",
     "The signed history was removed from this folder."},
    {"Renaming\u2026", "updating the session's name \u2014 you can keep working", ""},
    {"Checking storage\u2026", "seeing what's saved and what's eligible to clean up", ""},
    {"Saving storage settings\u2026",
     "updating this session's retention policy \u2014 you can keep working",
     "Your storage settings were updated."},
    {"Removing saved copies\u2026", "the signed history stays exactly as it was either way",
     "The eligible copies were removed; the signed history is unchanged."},
    {"Opening the certificate\u2026", "generating a preview copy", ""},
    {"Building the evidence pack\u2026",
     "copying files, writing the certificate, and signing the folder",
     "The folder was assembled and signed."},
    {"Re-linking this session\u2026", "checking the folder and recording the move", ""},
    {"Removing from your list\u2026", "the signed history itself is untouched", ""},
}};

constexpr float kMarginLeft = 17;
constexpr float kMarginRight = 14;
constexpr float kMarginY = 10;
constexpr float kIconSize = 16;
constexpr float kBarWidth = 3;

// The card's row: its icon or its text, whichever is taller.
float notice_content_height() { return std::max(kIconSize, font(TextStyle::Body).size); }

}  // namespace

std::optional<JobKindTexts> job_kind_texts(std::uint8_t job_kind) {
  // Bytes 0 to 14 have a row; 15 and above give nothing instead of reading past the table.
  if (job_kind >= kJobKindTexts.size()) return std::nullopt;
  return kJobKindTexts[job_kind];
}

// Byte 7, for example, gives: Available again once “Renaming…” is done. A byte without a row gets
// the general sentence, so the result is never empty, and callers may treat an empty reason as
// "not busy".
std::string busy_reason(std::uint8_t job_kind) {
  if (const auto texts = job_kind_texts(job_kind)) {
    return fmt::format("Available again once \u201c{}\u201d is done.", texts->busy_title);
  }
  return "Available again once the task running now is done.";
}

std::optional<NoticeCard> decide_job_notice(const Palette& p, bool busy, std::uint8_t job_kind,
                                            bool status_in_job_notice,
                                            const std::optional<StatusLine>& status,
                                            std::uint8_t finished_kind) {
  // A running job comes first: the outcome of an earlier one stays hidden until the slot is free,
  // even when the running job has no texts and so no card.
  if (busy) {
    const auto texts = job_kind_texts(job_kind);
    if (!texts) return std::nullopt;
    return NoticeCard{p.accent, IconKind::Spinner, std::string(texts->busy_title),
                      std::string(texts->busy_detail), std::string(kRunningJobHover)};
  }
  if (!status_in_job_notice || !status) return std::nullopt;
  NoticeCard card;
  card.title = status->message;
  card.hover = status->detail.value_or(std::string());
  if (status->success) {
    card.accent = p.accent;
    card.icon = IconKind::Check;
    // A finished kind without a row still gets its success card, only with no detail.
    if (const auto texts = job_kind_texts(finished_kind)) {
      card.detail = std::string(texts->reassurance);
    }
  } else {
    card.accent = p.warn;
    card.icon = IconKind::Warning;
    // A failure without a report of its own shows its whole message on
    // hover (the card cuts a long one); the hint points at the hover only
    // when that holds more than the message.
    if (!status->detail || *status->detail == status->message) {
      card.hover = status->message;
    } else {
      card.detail = std::string(kFailedJobDetail);
    }
  }
  return card;
}

// With body text of size 14 the icon decides: 16 + 20 = 36. With size 18 the text does: 18 + 20 =
// 38.
float notice_card_height() { return notice_content_height() + 2 * kMarginY; }

void draw_notice_card(const Palette& p, float width, const NoticeCard& card) {
  const FontRef body = font(TextStyle::Body);
  // Below a width of 17 the content is 0 wide instead of negative; the box then still has its
  // margins, 31 in all.
  const float content_w = std::max(0.0f, width - kMarginLeft);
  const float content_h = notice_content_height();
  const ImVec2 size(content_w + kMarginLeft + kMarginRight, notice_card_height());
  const Response r = allocate("notice-card", size, Sense::Hover);
  // One row that never wraps: the title keeps its room first, the detail
  // takes the rest, each cut with "…" when longer; hovering the card then
  // shows what was cut, whole, above its own hover text.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Two spacings are taken off, one between icon and title and one between title and detail. A
  // content width of 457 with a spacing of 8 leaves 457 - 16 - 16 = 425 for the texts.
  const float text_room = std::max(0.0f, content_w - kIconSize - 2 * spacing);
  bool title_cut = false;
  bool detail_cut = false;
  const std::string title = fit_with_ellipsis(card.title, body, text_room, &title_cut);
  // The room is measured from the title as already cut: if it takes 300 of 425, the detail gets
  // 125, and a title that fills the row leaves it 0.
  const std::string detail = fit_with_ellipsis(
      card.detail, body, std::max(0.0f, text_room - text_size(title, body).x), &detail_cut);
  std::string hover = card.hover;
  // The detail is added before the title, so that with both cut the title ends up on top, in the
  // order of the card.
  if (detail_cut) hover = whole_text_hover(card.detail, hover);
  if (title_cut) hover = whole_text_hover(card.title, hover);
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, im_color(tint(p.ink, 0.05f)));
  }
  // The row inside, clipped to the content's width: it never wraps.
  const ImVec2 content_min(r.min.x + kMarginLeft, r.min.y + kMarginY);
  const ImVec2 content_max(content_min.x + content_w, content_min.y + content_h);
  // The box has already taken its place in the layout. The row is drawn by moving the cursor back
  // inside it, so the position after the box is kept here and put back at the end; otherwise what
  // follows would be laid out from the row.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(content_min, content_max, true);
  ImGui::SetCursorScreenPos(content_min);
  ImGui::BeginGroup();
  icon_label(card.icon, kIconSize, card.accent);
  // The text is centred on the content height: size 14 beside the 16-point icon starts 1 lower.
  // The y is set again after each SameLine, which alone would not centre it.
  const float text_y = content_min.y + (content_h - body.size) / 2;
  ImGui::SameLine(0, spacing);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y));
  label(title, body, p.ink);
  ImGui::SameLine(0, spacing);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y));
  label(detail, body, tint(p.ink, 0.66f));
  ImGui::EndGroup();
  ImGui::PopClipRect();
  ImGui::SetCursorScreenPos(after);
  // The bar along the left edge, over the whole height.
  if (r.visible) {
    ImGui::GetWindowDrawList()->AddRectFilled(r.min, ImVec2(r.min.x + kBarWidth, r.max.y),
                                              im_color(card.accent));
  }
  // The record carries the uncut title and the final hover text, so a cut detail can still be read
  // from it.
  if (item_recorder() != nullptr) {
    ItemRecord rec = make_record("card", "notice-card", r.min, r.max, card.title, card.accent);
    rec.tooltip = hover;
    record_item(std::move(rec));
  }
  // The test uses the card's rectangle and not the last item, because the icon and labels were
  // submitted after the box. The flag keeps the tooltip available while another item is being
  // held.
  if (!hover.empty() && ImGui::IsMouseHoveringRect(r.min, r.max) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    show_tooltip(hover);
  }
}

void job_status_notice(const Palette& p, const NoticeCard& card) {
  ImGui::Indent(26);
  // Measured after the indent. With 500 left, 474 is passed on: the content is 457 wide and the
  // box 488.
  const float w = ImGui::GetContentRegionAvail().x;
  draw_notice_card(p, w - 26, card);
  ImGui::Unindent(26);
}

void job_notice_place(const Palette& p, const std::optional<NoticeCard>& card) {
  // The space comes before the branch, and the empty branch takes its height from the same
  // function as the card, so both take up the same room.
  add_space(16);
  if (card) {
    job_status_notice(p, *card);
  } else {
    ImGui::Dummy(ImVec2(0, notice_card_height()));
  }
}

}  // namespace kestrove::gui
