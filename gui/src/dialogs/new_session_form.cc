/*
 * Draws a form for a folder, two names and a copy option, and starts a folder scan once it is
 * confirmed. The form's state lives in the app: the body's fields write to it directly, readiness
 * is computed from it before drawing, and submitting takes the folder from it. A folder picker
 * that fails does not interrupt the frame; its error travels up through the field functions to the
 * dialog, which reports it. Closing is only requested here, through the return value, and is left
 * to the caller.
 */
#include "dialogs/new_session_form.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/creation_jobs.h"
#include "platform/file_dialogs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/view_widgets.h"

namespace kestrove::gui {

namespace {

constexpr float kLabelSize = 11;
constexpr float kLabelGap = 4;
constexpr float kFieldGap = 16;
constexpr Margins kFolderBoxMargins{10, 10, 9, 9};
// The folder box leaves this much of the row to "Browse".
constexpr float kBrowseRoom = 100;

constexpr const char* kCreditHint =
    "This name goes into every signature made on this machine. Use the name you'd want on a "
    "split sheet.";
constexpr const char* kSaveCopiesHover =
    "Lets you later hand someone the exact files as they stood on a given date \u2014 not just "
    "proof they existed. Uses more disk space; change this anytime from Storage & retention.";

void field_label(const Palette& p, std::string_view text) {
  caps_label(p, text, tint(p.ink, 0.53f), kLabelSize);
  add_space(kLabelGap);
}

// The last component of a picked folder, if it has one ("/" has none).
std::optional<std::string> last_component(const std::filesystem::path& folder) {
  // A path that ends in a slash has an empty filename, so trailing slashes go first:
  // "/music/take1//" becomes "/music/take1" and yields "take1". The size check keeps the root "/"
  // from being trimmed to nothing.
  std::string text = folder.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path name = std::filesystem::path(text).filename();
  if (name.empty() || name == "/") return std::nullopt;
  // The name is only text to show and edit, so bytes that are not valid UTF-8 may be altered here;
  // the form's folder keeps the exact path.
  return lossy_utf8(name.native());
}

}  // namespace

bool new_session_form_ready(const NewSessionForm& form) {
  return form.folder.has_value() && !is_blank_text(form.credit_name);
}

// The text is drawn first because the rule takes its height from the wrapped paragraph's
// rectangle. If the row starts at x = 100, the text starts at 112 and the rule spans 101 to 103,
// leaving 9 points between them.
void hint_paragraph(const Palette& p, std::string_view text) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
  const Response r = wrapped_label(text, font(TextStyle::Small), tint(p.ink, 0.63f));
  const Color rule = tint(p.ink, 0.18f);
  const ImVec2 min(r.min.x - 11, r.min.y);
  const ImVec2 max(r.min.x - 9, r.max.y);
  if (r.visible) ImGui::GetWindowDrawList()->AddRectFilled(min, max, im_color(rule));
  record_item(make_record("rule", "hint-rule", min, max, "", rule));
}

// A name already present survives a new pick, including one filled in by an earlier pick: choosing
// "/x/A" and then "/x/B" on a blank form leaves the folder at B and the name at A. Picking "/"
// sets the folder but leaves the name blank.
void take_picked_folder(NewSessionForm& form, const std::filesystem::path& picked) {
  if (is_blank_text(form.session_name)) {
    if (auto name = last_component(picked)) form.session_name = std::move(*name);
  }
  form.folder = picked;
}

std::optional<FileDialogError> session_folder_picker_row(const Palette& p, NewSessionForm& form) {
  const FontRef mono = font(TextStyle::Monospace);
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 476 points available the box gets 376 and its text 356 after the side margins. The lower
  // bound keeps the box's width positive when the row is narrower than the room left for the
  // button.
  const float box_w = std::max(1.0f, avail - kBrowseRoom);
  const float box_h = kFolderBoxMargins.top + mono.size + kFolderBoxMargins.bottom;
  const ImVec2 browse_size = themed_button_size("Browse", false);
  // The taller of box and button sets the row's height, and the other is centred in it: a 30 point
  // box beside a 34 point button starts 2 points down.
  const float row_h = std::max(box_h, browse_size.y);
  const ImVec2 start = ImGui::GetCursorScreenPos();

  // The box, centred in the row.
  const ImVec2 box_min(start.x, start.y + (row_h - box_h) / 2);
  const ImVec2 box_max(box_min.x + box_w, box_min.y + box_h);
  const Color outline = tint(p.ink, 0.2f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(box_min, box_max, im_color(p.input));
  dl->AddRect(ImVec2(box_min.x + 0.5f, box_min.y + 0.5f),
              ImVec2(box_max.x - 0.5f, box_max.y - 0.5f), im_color(outline), 0.0f, 0, 1.0f);
  record_item(make_record("box", "folder-box", box_min, box_max, "", p.input));
  ImGui::SetCursorScreenPos(
      ImVec2(box_min.x + kFolderBoxMargins.left, box_min.y + kFolderBoxMargins.top));
  const float text_w = box_w - kFolderBoxMargins.left - kFolderBoxMargins.right;
  if (form.folder) {
    cut_label(lossy_utf8(form.folder->native()), mono, tint(p.ink, 0.93f), text_w);
  } else {
    label("(none selected)", mono, tint(p.ink, 0.48f));
  }

  ImGui::SetCursorScreenPos(
      ImVec2(start.x + avail - browse_size.x, start.y + (row_h - browse_size.y) / 2));
  const bool browse = secondary_button(p, "Browse").clicked;
  // The row is one line of its full height.
  ImGui::SetCursorScreenPos(start);
  // The box, its text and the button were placed at absolute positions, so the cursor goes back to
  // the start and one item of the full size claims the row. Without it, what follows would be laid
  // out after the button instead of below the row.
  ImGui::Dummy(ImVec2(avail, row_h));
  if (!browse) return std::nullopt;
  // Three outcomes: an error is handed back, a chosen folder is applied, and a successful result
  // without a folder leaves the form as it was.
  FileDialogResult picked = file_dialogs().pick_folder(FileDialogRequest{});
  if (!picked.ok()) return picked.error();
  if (picked.value()) take_picked_folder(form, *picked.value());
  return std::nullopt;
}

std::optional<FileDialogError> new_session_form_fields(const Palette& p, NewSessionForm& form) {
  const float width = ImGui::GetContentRegionAvail().x;
  field_label(p, "Session folder");
  // The failure is kept until the end so that the remaining fields are still drawn in the frame in
  // which the picker failed.
  std::optional<FileDialogError> picker_failure = session_folder_picker_row(p, form);
  add_space(kFieldGap);
  field_label(p, "Session name");
  text_field(p, "##session-name", "What you'd call this session", form.session_name, width);
  add_space(kFieldGap);
  field_label(p, "Credit this work to");
  text_field(p, "##credit-name", "Artist or engineer name", form.credit_name, width);
  add_space(kFieldGap);
  hint_paragraph(p, kCreditHint);
  add_space(kFieldGap);
  ImGui::Checkbox("Save full file copies with each take", &form.save_copies);
  // These queries describe the item submitted last, so no other item may come between the checkbox
  // and them.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  outline_item_state(p);
  ItemRecord rec = make_record("checkbox", "save-copies", min, max,
                               "Save full file copies with each take", p.ink);
  rec.font_size = form.save_copies ? 1 : 0;  // ticked
  record_item(std::move(rec));
  item_tooltip(kSaveCopiesHover);
  return picker_failure;
}

void submit_new_session_form(App& app) {
  // Only the folder is checked here; the credit name is covered by the dialog's readiness, which
  // the footer's confirmation requires.
  if (!app.new_session.folder) return;
  const std::filesystem::path folder = *app.new_session.folder;
  DialogJobLaunch launch;
  launch.keep_open = true;  // busy until the scan (and the creation) reports
  launch.show_job_outcome = false;
  // The folder is captured by value, so the launch does not depend on the form keeping its
  // contents or on this function's locals.
  launch_dialog_job(app, app.new_session.open, launch, [folder](App& a) {
    start_job(a.job_slot, JobResultKind::FolderScanned, run_scan_folder_job, folder);
  });
}

bool show_new_session_form_dialog(App& app) {
  const Palette p = app.palette;
  NewSessionForm& form = app.new_session;
  // The job slot is shared with other dialogs, so a job started elsewhere makes this form busy as
  // well.
  const bool busy = app.job_slot.holds_job();
  DialogSettings settings;
  settings.modal_id = kNewSessionModalId;
  settings.width = kNewSessionFormWidth;
  settings.kicker = "Step 1 / 2";
  settings.kicker_color = p.accent;
  settings.title = "Start signing a session";
  settings.busy = busy;
  // Computed before the body runs, so an edit that completes the form enables "Continue" from the
  // next frame.
  settings.ready = new_session_form_ready(form);
  settings.error = dialog_job_error(app, DialogKind::NewSession);
  return show_modal_dialog(
      settings, p,
      [&] {
        dialog_body(p, busy, true, [&] {
          if (auto failure = new_session_form_fields(p, form)) {
            report_chooser_failure(app, DialogKind::NewSession, *failure);
          }
        });
      },
      [&](FooterRow& row) {
        PrimaryButton options;
        options.disabled_reason = kNewSessionNotReady;
        options.counts_once = true;
        const Response next = row.primary_button(p, "Continue", options);
        if (row.secondary_button(p, "Cancel").clicked) row.request_close();
        // Closing wins: if "Cancel" is clicked in the same frame as Enter goes down, no scan
        // starts.
        if (!row.close_requested() && row.confirmed(next, true)) submit_new_session_form(app);
      });
}

}  // namespace kestrove::gui
