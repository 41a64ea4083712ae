/*
 * Draws the evidence pack dialog: a list of takes on the left, the contents of a pack for the
 * chosen take on the right, and buttons that preview its certificate or build it. Each frame first
 * brings the cache up to date, the rows from the session state in memory and the summary from a
 * background task that reads the session's files, and then draws from that cache. A click on a row
 * changes the selection, which the next frame turns into a new summary. The footer offers its job
 * buttons once a summary is there, and hands the work to launch_dialog_job.
 */
#include "dialogs/evidence_pack.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <utility>

#include "app/app.h"
#include "core/file_classify.h"
#include "dialogs/dialog_fields.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/evidence_jobs.h"
#include "platform/file_dialogs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/page_layout.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 880;
constexpr float kChooserWidth = 300;
// Shared by the chooser's height limit, the divider and the contents column, which keeps the two
// columns level with the line between them.
constexpr float kBodyHeight = 380;
constexpr float kRowLineGap = 3;
constexpr float kContentsMargin = 18;

// Narrows the available width to `width` from the cursor until it ends.
class WidthScope {
 public:
  // Takes the smaller of the old edge and cursor plus width, so a scope can narrow the region but
  // not widen it. With the cursor at 100 and a width of 300, an edge at 900 becomes 400, while an
  // edge at 350 stays.
  explicit WidthScope(float width) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    content_max_x_ = w->ContentRegionRect.Max.x;
    work_max_x_ = w->WorkRect.Max.x;
    const float right = std::min(content_max_x_, w->DC.CursorPos.x + width);
    w->ContentRegionRect.Max.x = right;
    w->WorkRect.Max.x = std::min(work_max_x_, right);
  }
  // Writes the saved edges back to the window that is current now, so a scope must end in the
  // window it began in. A child opened inside it has to be ended first, as take_chooser does.
  ~WidthScope() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->ContentRegionRect.Max.x = content_max_x_;
    w->WorkRect.Max.x = work_max_x_;
  }
  WidthScope(const WidthScope&) = delete;
  WidthScope& operator=(const WidthScope&) = delete;

 private:
  float content_max_x_ = 0;
  float work_max_x_ = 0;
};

// The next item of a wrapping row: on this line when `width` still fits,
// else on the next.
void flow(float width, float gap) {
  const float right = ImGui::GetContentRegionMaxAbs().x;
  ImGui::SameLine(0, gap);
  // SameLine has already moved the cursor past the gap, so the test is whether the item's far edge
  // passes the right edge. With the cursor at 250 and a right edge of 300, an item 50 wide stays
  // and one 51 wide wraps.
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// A horizontal line across the available width, `space` points above and
// below (on top of the item spacing).
void rule(Color color, float width, float space_above, float space_below) {
  add_space(space_above);
  const float w = ImGui::GetContentRegionAvail().x;
  const Response r = allocate("pack-rule", ImVec2(w, width), Sense::Hover);
  if (r.visible) {
    const float y = r.min.y + width / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, y), ImVec2(r.min.x + w, y), im_color(color),
                                        width);
  }
  ItemRecord rec = make_record("rule", "pack-rule", r.min, r.max, "", color);
  // The record's font size carries the line's thickness, as a rule has no text.
  rec.font_size = width;
  record_item(std::move(rec));
  add_space(space_below);
}

// Text painted at a point without taking layout room, noted in the log.
void paint_text(ImDrawList* dl, ImVec2 at, std::string_view text, FontRef f, Color color) {
  // Empty text draws nothing but is still noted in the log.
  if (!text.empty()) {
    dl->AddText(f.font, f.size, at, faded_color(color), text.data(), text.data() + text.size());
  }
  const ImVec2 size = text_size(text, f);
  ItemRecord rec =
      make_record("label", text, at, ImVec2(at.x + size.x, at.y + size.y), text, color);
  rec.face = face_of(f);
  rec.font_size = f.size;
  rec.enabled = items_enabled();
  record_item(std::move(rec));
}

// refresh_rows adds up these heights for the scroll positions and take_row allocates the same
// ones. Both must use this function, or the rows drawn would drift from row_tops.
float row_height(const PackTakeRow& row) {
  return row.notes ? kTakeRowWithNoteHeight : kTakeRowHeight;
}

// Allocates the row first, to learn its rectangle and whether it is in view, then prepares the
// texts, and paints the background before the text so that the text stays on top. A row out of
// view skips the text work but is still noted in the log.
void take_row(EvidencePackDialog& d, const PackTakeRow& row, bool chosen, const Palette& p) {
  const float width = ImGui::GetContentRegionAvail().x;
  const Response r = allocate("take-row", ImVec2(width, row_height(row)), Sense::Click);
  const ImVec2 a = r.min;
  const ImVec2 b = r.max;
  const ImVec2 text_min(a.x + 30, a.y + 6);
  const ImVec2 text_max(b.x - 10, b.y - 4);
  const FontRef title = font(FontFace::SemiBold, 13.5f);
  const FontRef small = font(TextStyle::Small);
  // Each line is cut with "…" to the row; hovering the row shows the cut
  // lines whole.
  struct Line {
    std::string whole;
    std::string shown;
    FontRef font;
    Color color;
  };
  std::vector<Line> lines;
  std::string hover;
  if (r.visible) {
    lines.push_back({fmt::format("Take {}", row.take_number), {}, title, p.ink});
    lines.push_back({fmt::format("{} \u00b7 {}", row.timestamp_local, row.signer_name),
                     {},
                     small,
                     tint(p.ink, 0.53f)});
    if (row.notes) {
      lines.push_back({fmt::format("\u201c{}\u201d", *row.notes), {}, small, tint(p.ink, 0.7f)});
    }
    for (Line& line : lines) {
      bool cut = false;
      // The width is the row less 30 points on the left, where the round mark sits, and 10 on the
      // right: a row 300 wide leaves 260 for the text.
      line.shown = fit_with_ellipsis(line.whole, line.font, text_max.x - text_min.x, &cut);
      // The first cut line becomes the hover text as it is; later cut lines are joined to it.
      if (cut) hover = hover.empty() ? line.whole : whole_text_hover(hover, line.whole);
    }
  }
  ItemRecord rec = make_record(chosen ? "take-row-chosen" : "take-row", "take-row", a, b,
                               row.entry_id, chosen ? p.accent : p.ink);
  rec.enabled = r.enabled;
  rec.visible = r.visible;
  record_item(std::move(rec));
  if (!hover.empty()) item_tooltip(hover);
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (chosen) {
      dl->AddRectFilled(a, b, im_color(tint(p.accent, 0.09f)));
      dl->AddRectFilled(a, ImVec2(a.x + 3, b.y), im_color(p.accent));
    } else if (r.hovered && r.enabled) {
      dl->AddRectFilled(a, b, im_color(tint(p.ink, 0.05f)));
    }
    dl->AddLine(ImVec2(a.x, b.y - 0.5f), ImVec2(b.x, b.y - 0.5f), im_color(tint(p.ink, p.hairline)),
                1.0f);
    const ImVec2 centre(a.x + 18, a.y + 16);
    if (chosen) {
      dl->AddCircleFilled(centre, 6, im_color(p.accent));
      dl->AddCircle(centre, 6, im_color(p.accent), 0, 1.5f);
      dl->AddCircleFilled(centre, 3, im_color(p.surface));
    } else {
      dl->AddCircle(centre, 6, im_color(tint(p.ink, 0.35f)), 0, 1.5f);
    }
    // Keeps the lines inside the row's text area, also when their heights add up to more than the
    // row has.
    dl->PushClipRect(text_min, text_max, true);
    float y = text_min.y;
    for (const Line& line : lines) {
      paint_text(dl, ImVec2(text_min.x, y), line.shown, line.font, line.color);
      y += line.font.size + kRowLineGap;
    }
    dl->PopClipRect();
  }
  // The caller worked out the chosen take before drawing, so the highlight and the summary follow
  // this click on the next frame.
  if (r.clicked && r.enabled) d.selected_checkpoint = row.entry_id;
}

// The rows newest first in a scroll area at most 380 tall; only the rows in
// view are built.
void take_chooser(EvidencePackDialog& d, const std::string& chosen_id, const Palette& p) {
  // Needs rows and row_tops as refresh_rows leaves them: one top for each row plus the total
  // height at the end. The dialog closes itself when there are no rows, so row_tops[i] below has
  // an entry to read.
  const EvidencePackCache& c = d.cache;
  ImGui::BeginGroup();
  {
    WidthScope column(kChooserWidth);
    // The rows run from the dialog's edge; the caption above them keeps the
    // contents column's margin, so that it does not touch the edge.
    ImGui::Indent(kContentsMargin);
    caps_label(p, "Choose a take", tint(p.ink, 0.53f), 11);
    ImGui::Unindent(kContentsMargin);
    add_space(6);
    const float total = c.row_tops.empty() ? 0 : c.row_tops.back();
    const float height = std::min(total, kBodyHeight);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##take-chooser", ImVec2(kChooserWidth, height), false);
    ImGui::PopStyleVar();
    // Without item spacing the rows and the two spacers stack exactly as row_tops counts them. It
    // is pushed inside the child, so it must be popped before EndChild.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const float top = ImGui::GetScrollY();
    const float bottom = top + height;
    const std::size_t n = c.rows.size();
    // Drawing position i shows rows[n - 1 - i]; row_tops[i] is where it starts.
    const auto first = static_cast<std::size_t>(
        std::upper_bound(c.row_tops.begin(), c.row_tops.begin() + static_cast<long>(n), top) -
        c.row_tops.begin());
    std::size_t i = first == 0 ? 0 : first - 1;
    // An empty spacer stands in for the rows above the view, so the first row drawn lands at its
    // own top.
    if (c.row_tops[i] > 0) ImGui::Dummy(ImVec2(1, c.row_tops[i]));
    for (; i < n && c.row_tops[i] < bottom; ++i) {
      const PackTakeRow& row = c.rows[n - 1 - i];
      // The ID is the row's index in rows, oldest first, not its drawing position. A take added at
      // the end therefore leaves the IDs of the older rows as they were.
      ImGui::PushID(static_cast<int>(n - 1 - i));
      take_row(d, row, row.entry_id == chosen_id, p);
      ImGui::PopID();
    }
    // A second spacer for the rows below the view keeps the scroll range at the full height.
    // Without it the area could not be scrolled past the rows drawn so far.
    if (i < n) ImGui::Dummy(ImVec2(1, total - c.row_tops[i]));
    ImGui::PopStyleVar();
    ImGui::EndChild();
  }
  ImGui::EndGroup();
}

void vertical_divider(const Palette& p) {
  const Response r = allocate("pack-divider", ImVec2(2, kBodyHeight), Sense::Hover);
  const Color color = tint(p.ink, p.divider);
  if (r.visible) {
    const float x = (r.min.x + r.max.x) / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, r.min.y), ImVec2(x, r.max.y), im_color(color),
                                        2.0f);
  }
  record_item(make_record("rule", "pack-divider", r.min, r.max, "", color));
}

void take_heading(const PackSummary& s, const Palette& p) {
  const FontRef big = font(FontFace::ExtraBold, 17);
  const FontRef mono = font(TextStyle::Monospace);
  label(s.take_label, big, p.ink);
  const float gap = ImGui::GetStyle().ItemSpacing.x + 8;
  flow(text_size(s.timestamp_local, mono).x, gap);
  // Sits on the heading's baseline.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                   ImGui::GetCursorScreenPos().y + (big.size - mono.size) * 0.75f));
  label(s.timestamp_local, mono, tint(p.ink, 0.5f));
}

void stat_cell(const Palette& p, std::string_view title, std::string_view value) {
  // The share is taken from the width right of the cursor, and dividing by 3.2 rather than 3
  // leaves some room for the gaps between cells. With 320 points available the cell is 100 wide,
  // and a longer value wraps inside it.
  const float width = ImGui::GetContentRegionAvail().x / 3.2f;
  ImGui::BeginGroup();
  {
    WidthScope cell(width);
    caps_label(p, title, tint(p.ink, 0.5f), 11);
    add_space(3);
    wrapped_label(value, font(FontFace::ExtraBold, 15), p.ink);
  }
  ImGui::EndGroup();
}

void pack_stat_cells(const PackSummary& s, const Palette& p) {
  stat_cell(p, "Files at that moment", s.files_line);
  ImGui::SameLine();
  stat_cell(p, "Chain up to here", s.chain_status);
  ImGui::SameLine();
  stat_cell(p, "Credited to", s.signers_line);
}

// A file row: the tick box (with its hover text, when given), then a column
// of lines.
template <class Lines>
void file_row(const Palette& p, std::string_view id, bool& value, bool enabled,
              std::string_view hover, Lines lines) {
  // Disabling covers the tick box alone; the lines beside it are drawn after EndDisabled and
  // choose their own colours. The hover text has to work on a disabled box too, since that is
  // where it explains why the box can't be ticked.
  ImGui::BeginDisabled(!enabled);
  tick_box(p, id, "", value);
  if (!hover.empty()) tooltip_even_when_disabled(hover);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginGroup();
  lines();
  ImGui::EndGroup();
  add_space(4);
}

void always_included_row(const Palette& p, std::string_view name, std::string_view tag,
                         std::string_view text) {
  // A local value that is drawn ticked and disabled: these rows have no switch in the dialog's
  // state, and pack_file_count_text counts them as a fixed 2.
  bool checked = true;
  file_row(p, name, checked, false, {}, [&] {
    const FontRef mono = font(TextStyle::Monospace);
    const FontRef small = font(TextStyle::Small);
    label(name, mono, p.ink);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    flow(text_size(tag, small).x, gap);
    label(tag, small, tint(p.ink, 0.48f));
    // The badge: "ALWAYS INCLUDED" on accent × 0.14, 6 and 2 points of margin.
    const FontRef badge = font(FontFace::ExtraBold, 9.5f);
    constexpr std::string_view kBadge = "ALWAYS INCLUDED";
    const float spacing = 0.8f;
    const float text_w =
        text_size(kBadge, badge).x + spacing * static_cast<float>(kBadge.size() - 1);
    const ImVec2 size(text_w + 12, badge.size + 4);
    flow(size.x, gap);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The background is drawn before the label, since later drawing covers earlier drawing in the
    // same list.
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                              im_color(tint(p.accent, 0.14f)));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 6, at.y + 2));
    spaced_label(kBadge, badge, p.warn, spacing);
    wrapped_label(text, small, tint(p.ink, 0.63f));
  });
}

constexpr std::string_view kNoSavedCopy =
    "Its saved copy isn't available for this take (never saved, or removed since) \u2014 only "
    "the fingerprint in the signed history remains.";

// A file whose saved copy is missing is drawn unticked, saying why, whatever
// its switch holds: the build leaves it out.
void optional_file_row(const Palette& p, std::string_view id, const PackFileInfo& file, bool& value,
                       std::string_view text) {
  // Stands in for the real switch when the copy is missing, so the box shows unticked without
  // changing the user's choice. The choice applies again when a take with a saved copy is picked.
  bool left_out = false;
  file_row(p, id, file.copy_available ? value : left_out, file.copy_available,
           file.copy_available ? std::string_view() : kNoSavedCopy, [&] {
             const FontRef mono = font(TextStyle::Monospace);
             const FontRef small = font(TextStyle::Small);
             const std::string size = format_byte_size(file.byte_size);
             // The name gives way to its size beside it; hovering a cut name
             // shows it whole.
             const float size_room = ImGui::GetStyle().ItemSpacing.x + text_size(size, small).x;
             cut_label(file.name, mono, file.copy_available ? p.ink : tint(p.ink, 0.43f),
                       ImGui::GetContentRegionAvail().x - size_room);
             flow(text_size(size, small).x, ImGui::GetStyle().ItemSpacing.x);
             label(size, small, tint(p.ink, 0.48f));
             wrapped_label(file.copy_available ? text : kNoSavedCopy, small, tint(p.ink, 0.63f));
             label("SHA-256", font(FontFace::SemiBold, 9.5f), tint(p.ink, 0.48f));
             flow(text_size(file.sha256, mono).x, ImGui::GetStyle().ItemSpacing.x);
             wrapped_label(file.sha256, mono, tint(p.ink, 0.63f));
           });
}

void certificate_preview(const PackSummary& s, const Palette& p) {
  const FontRef lead = font(FontFace::SemiBold, 12.5f);
  const FontRef body = font(TextStyle::Body);
  constexpr std::string_view kLead = "The certificate reads: ";
  const float width = ImGui::GetContentRegionAvail().x;
  // The 28 points are the left and right margins of 14 used by the frame below. The floor of 1
  // matters because ImGui takes a wrap width of 0 as no wrapping, which would measure the
  // statement as a single line.
  const float inner = std::max(1.0f, width - 28);
  const float statement_h = body.font
                                ->CalcTextSizeA(body.size, FLT_MAX, inner, s.statement.data(),
                                                s.statement.data() + s.statement.size())
                                .y;
  // The box is painted before its text is laid out, so its height is worked out in advance: top
  // margin, lead line, item spacing, wrapped statement, bottom margin. These numbers must be kept
  // in step with the MarginFrame and the two labels below.
  const float height = 11 + lead.size + ImGui::GetStyle().ItemSpacing.y + statement_h + 11;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + width, at.y + height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, end, im_color(tint(p.accent, 0.09f)));
  // A stroke is centred on its path, so moving a 3 point border in by 1.5 keeps it within the
  // filled box.
  dl->AddRect(ImVec2(at.x + 1.5f, at.y + 1.5f), ImVec2(end.x - 1.5f, end.y - 1.5f),
              im_color(p.accent), 0.0f, 0, 3.0f);
  record_item(make_record("frame", "certificate-preview", at, end, "", p.accent));
  ImGui::BeginGroup();
  {
    MarginFrame frame(Margins{14, 14, 11, 11});
    label(kLead, lead, tint(p.ink, 0.88f));
    wrapped_label(s.statement, body, tint(p.ink, 0.88f));
  }
  ImGui::EndGroup();
}

void pack_contents_column(EvidencePackDialog& d, const Palette& p) {
  // No summary means either that one is on its way, which shows the loading text, or that it could
  // not be made, which leaves the column empty.
  if (!d.cache.summary) {
    if (d.cache.summary_pending) label("Loading\u2026", font(TextStyle::Body), tint(p.ink, 0.58f));
    return;
  }
  const PackSummary& s = *d.cache.summary;
  MarginFrame frame(Margins{kContentsMargin, kContentsMargin, 6, 6});
  take_heading(s, p);
  rule(tint(p.ink, p.divider), 2, 10, 10);
  pack_stat_cells(s, p);
  rule(tint(p.ink, p.hairline), 1, 4, 16);
  caps_label(p, "What goes in the folder", tint(p.ink, 0.53f), 11);
  add_space(4);
  always_included_row(p, "certificate.pdf", "2 pages",
                      "Plain-English statement of what was signed, by whom, and when.");
  always_included_row(p, "ledger.json", "signed history",
                      "Every signed entry from the first take up to this one.");
  // A take without a project file or audio file gets no row for it, though the footer's count
  // still reads "of 5".
  if (s.project_file) {
    optional_file_row(p, "include-project-file", *s.project_file, d.pack_include_project_file,
                      "The project file exactly as it stood at this take.");
  }
  if (s.audio_file) {
    optional_file_row(p, "include-audio", *s.audio_file, d.pack_include_audio,
                      "The audio that was signed alongside it. Leave it out if you only want to "
                      "share the proof, not the music.");
  }
  file_row(p, "include-verify-txt", d.pack_include_verify_txt, true, {}, [&] {
    label("verify.txt", font(TextStyle::Monospace), p.ink);
    wrapped_label("How to check all of the above without installing Quillcast.",
                  font(TextStyle::Small), tint(p.ink, 0.63f));
  });
  rule(tint(p.ink, p.hairline), 1, 0, 16);
  certificate_preview(s, p);
}

void evidence_pack_body(EvidencePackDialog& d, const std::string& chosen_id, bool busy,
                        const Palette& p) {
  {
    MarginFrame intro(Margins{22, 22, 14, 14});
    wrapped_label(
        "Pick the moment in the history you want to stand behind. Quillcast assembles a folder "
        "anyone \u2014 a label, a lawyer, a distributor \u2014 can check without this app.",
        font(TextStyle::Body), tint(p.ink, 0.68f));
  }
  // While a job runs, neither the take nor the switches can be changed, so the dialog keeps
  // showing the choices the job was started with.
  ImGui::BeginDisabled(busy);
  take_chooser(d, chosen_id, p);
  ImGui::SameLine();
  vertical_divider(p);
  ImGui::SameLine();
  // The column scrolls beside the divider, so the dialog fits the window
  // whatever the take holds.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##pack-contents", ImVec2(0, kBodyHeight), false);
  ImGui::PopStyleVar();
  pack_contents_column(d, p);
  ImGui::EndChild();
  ImGui::EndDisabled();
}

// Whether a file is to go into the pack: switched on, and its saved copy at
// hand (a missing copy would only make the build fail).
bool include_file(bool on, const std::optional<PackFileInfo>& file) {
  return on && file && file->copy_available;
}

void evidence_pack_footer(App& app, FooterRow& row, const std::string& folder) {
  EvidencePackDialog& d = app.evidence_pack;
  const Palette& p = app.palette;
  // Without a summary there is no entry to build or preview, so closing is the one action offered.
  if (!d.cache.summary) {
    if (row.secondary_button(p, "Cancel").clicked) row.request_close();
    return;
  }
  const PackSummary& s = *d.cache.summary;
  PrimaryButton build_options;
  build_options.icon = IconKind::Package;
  build_options.counts_once = true;
  build_options.hover_text =
      "Copies the chosen files, the signed ledger up to that date, and the certificate into one "
      "folder \u2014 then signs the folder itself.";
  const Response build = row.primary_button(p, "Build pack", build_options);
  row.place(themed_button_size("Preview certificate", false));
  ImGui::BeginDisabled(row.busy());
  const Response preview = gui::secondary_button(p, "Preview certificate");
  item_tooltip("Opens the certificate on its own so you can read it before sending anything.");
  ImGui::EndDisabled();
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  const std::string count = pack_file_count_text(d, s);
  const FontRef small = font(TextStyle::Small);
  row.place(text_size(count, small));
  label(count, small, tint(p.ink, 0.48f));

  if (row.confirmed(build, false)) {
    FileDialogRequest request;
    request.title = "Choose where to save the evidence pack";
    request.start_folder = dialog_start_folder();
    // Asks for the folder before anything is launched. A chooser that fails is reported in this
    // dialog, and one closed without a choice returns an empty value, which leaves the dialog as
    // it was.
    FileDialogResult chosen = file_dialogs().pick_folder(request);
    if (!chosen.ok()) {
      report_chooser_failure(app, DialogKind::EvidencePack, chosen.error());
    } else if (chosen.value()) {
      std::filesystem::path path(folder);
      std::filesystem::path output = std::move(*chosen.value());
      const bool project = include_file(d.pack_include_project_file, s.project_file);
      const bool audio = include_file(d.pack_include_audio, s.audio_file);
      const bool verify = d.pack_include_verify_txt;
      std::string entry = s.entry_id;
      // The dialog stays open, the session page shows the outcome, and the job kind sets its busy
      // text. The lambda captures by reference and moves the inputs out, which works because
      // launch_dialog_job calls it once, before returning.
      launch_dialog_job(app, d.evidence_pack_open,
                        {true, true, job_kind_byte(JobKind::BuildEvidencePack)}, [&](App& a) {
                          start_job(a.job_slot, JobResultKind::EvidencePackBuilt,
                                    run_build_pack_job, std::move(path), std::move(entry),
                                    std::move(output), project, audio, verify);
                        });
    }
  } else if (preview.clicked && !row.busy()) {
    // The certificate of the pack these switches would build.
    std::filesystem::path path(folder);
    std::string entry = s.entry_id;
    // Uses the same include_file test as the build, so the preview is given the same project and
    // audio choices. The verify.txt switch is not passed on.
    const bool project = include_file(d.pack_include_project_file, s.project_file);
    const bool audio = include_file(d.pack_include_audio, s.audio_file);
    launch_dialog_job(app, d.evidence_pack_open,
                      {true, true, job_kind_byte(JobKind::PreviewCertificate)}, [&](App& a) {
                        start_job(a.job_slot, JobResultKind::CertificatePreviewOpened,
                                  run_preview_certificate_job, std::move(path), std::move(entry),
                                  project, audio);
                      });
  }
}

// Rebuilds the rows when another state has arrived.
void refresh_rows(EvidencePackCache& c, const ProjectState& state, const std::string& folder,
                  std::uint64_t generation) {
  const auto key = std::make_pair(folder, generation);
  // The folder is part of the key, so two sessions that happen to have the same generation number
  // do not share rows.
  if (c.rows_of == key) return;
  c.rows_of = key;
  c.rows = build_take_rows(state);
  c.row_tops.clear();
  c.row_tops.reserve(c.rows.size() + 1);
  float y = 0;
  // Walks from newest to oldest, the drawing order, and stores each start before adding the
  // height. Rows of 40 (older) and 60 (newer) give the tops 0, 60 and 100, where the last one is
  // the total height.
  for (auto it = c.rows.rbegin(); it != c.rows.rend(); ++it) {
    c.row_tops.push_back(y);
    y += row_height(*it);
  }
  c.row_tops.push_back(y);
  // The summary's key holds the generation and the take but not the folder, so it is dropped here
  // whenever the rows change. Otherwise a summary from another session could pass as current.
  c.summary_of.reset();
}

// Starts the summary of the chosen take when it is not the one held, and
// takes one that has arrived. The worker reads the session from its files,
// as the preview and build jobs do, so the frame copies nothing.
void refresh_summary(EvidencePackCache& c, const std::string& folder, std::uint64_t generation,
                     const std::string& chosen_id) {
  const auto key = std::make_pair(generation, chosen_id);
  if (c.summary_of != key) {
    // The key is set when the task starts, not when it succeeds. A summary that fails is therefore
    // not tried again on each frame, but after another take is picked or the rows are rebuilt.
    c.summary_of = key;
    c.summary.reset();
    c.summary_pending = true;
    c.summary_task.start(
        [folder, chosen_id]() -> std::optional<PackSummary> {
          auto state = load_project_state(std::filesystem::path(folder));
          if (!state.ok()) return std::nullopt;
          auto made = build_pack_summary(state.value(), chosen_id);
          if (!made.ok()) return std::nullopt;
          return std::move(made).value();
        },
        []() -> std::optional<PackSummary> { return std::nullopt; });
  }
  // The outer optional says whether a result has arrived, the inner one whether it holds a
  // summary. A failed load thus ends the pending state and leaves the summary empty.
  if (std::optional<std::optional<PackSummary>> arrived = c.summary_task.try_take()) {
    c.summary = std::move(*arrived);
    c.summary_pending = false;
  }
}

}  // namespace

// Keeps the ledger's order, so the last row is the newest take when entries are appended in time
// order; the dialog picks that row by default.
std::vector<PackTakeRow> build_take_rows(const ProjectState& state) {
  std::vector<PackTakeRow> rows;
  rows.reserve(state.ledger.entries.size());
  const auto& contributors = state.manifest.contributors;
  std::uint64_t takes = 0;
  for (const LedgerEntry& e : state.ledger.entries) {
    if (!is_take(e.event_type)) continue;
    PackTakeRow row;
    row.entry_id = e.entry_id;
    row.timestamp_local = e.timestamp_local;
    row.signer_name = "unknown";
    for (const Contributor& c : contributors) {
      if (c.contributor_id == e.contributor_id) {
        row.signer_name = c.display_name;
        break;
      }
    }
    row.notes = e.notes;
    // Counts takes rather than ledger entries: for a take, another kind of entry and a take, the
    // rows are numbered 1 and 2.
    row.take_number = ++takes;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A file without a saved copy is not counted even when its switch is on. With the project copy
// missing and audio and verify.txt switched on, the result is "4 of 5 files".
std::string pack_file_count_text(const EvidencePackDialog& d, const PackSummary& s) {
  const int on = static_cast<int>(include_file(d.pack_include_project_file, s.project_file)) +
                 static_cast<int>(include_file(d.pack_include_audio, s.audio_file)) +
                 static_cast<int>(d.pack_include_verify_txt);
  return fmt::format("{} of 5 files", 2 + on);
}

void open_evidence_pack_dialog(App& app) {
  app.evidence_pack.evidence_pack_open = true;
  // With no selection the dialog falls back to the newest take. The include switches are not
  // touched and keep their last values.
  app.evidence_pack.selected_checkpoint.reset();
}

void draw_evidence_pack_dialog(App& app, const std::string& folder) {
  EvidencePackDialog& d = app.evidence_pack;
  EvidencePackCache& c = d.cache;
  if (!d.evidence_pack_open) return;
  const auto* state = std::get_if<ProjectState>(&app.session_state);
  // The dialog needs the loaded state of this very folder. When the App holds something else, the
  // dialog closes rather than show another session's takes.
  if (state == nullptr || app.session_state_folder != folder) {
    d.evidence_pack_open = false;
    return;
  }
  // Comes before refresh_summary for two reasons: the default take is read from these rows, and a
  // change of rows clears the summary's key.
  refresh_rows(c, *state, folder, app.session_generation);
  if (c.rows.empty()) {
    d.evidence_pack_open = false;
    return;
  }
  const std::string chosen_id = d.selected_checkpoint.value_or(c.rows.back().entry_id);
  refresh_summary(c, folder, app.session_generation, chosen_id);

  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kEvidencePackModalId;
  s.width = kWidth;
  s.kicker = "Evidence pack";
  s.kicker_color = p.accent;
  s.title = "Prove what existed, and when";
  // No margins from the modal: the take rows run to the dialog's edge, and the intro and the
  // contents column bring their own.
  s.body_margins = std::nullopt;
  s.busy = job_running(app);
  s.error = dialog_job_error(app, DialogKind::EvidencePack);
  const bool close = show_modal_dialog(
      s, p, [&] { evidence_pack_body(d, chosen_id, s.busy, p); },
      [&](FooterRow& row) { evidence_pack_footer(app, row, folder); });
  if (close) close_dialog(app, DialogKind::EvidencePack);
}

}  // namespace kestrove::gui
