/*
 * Lets the user pick one card and turns the pick into one of two background jobs. The pick is a
 * single number in the form: 0 keeps the files together, and k from 1 splits off file k - 1. The
 * cards edit the form; Create then reads it together with the first step's fields, which still sit
 * in app.new_session, and hands copies to the job. While the job slot is held, the dialog is drawn
 * as busy.
 */
#include "dialogs/keep_or_split.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/job_results.h"
#include "core/utf8.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "jobs/creation_jobs.h"
#include "theme/fonts.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/view_widgets.h"

namespace kestrove::gui {

namespace {

constexpr float kIndent = 12;

// The cursor returns to the left edge after each item, so the indent is set once for the label and
// again for the field. The field's width gives up the same 12 points on the right.
void subdirectory_name_field(const Palette& p, std::string& name) {
  add_space(6);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kIndent);
  caps_label(p, "Subdirectory name", tint(p.ink, 0.53f), 11);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kIndent);
  text_field(p, "##subdirectory-name", "", name, ImGui::GetContentRegionAvail().x - kIndent);
}

}  // namespace

// Only the last extension goes: "Mix.v2.als" gives "Mix.v2". The text is for the suggested name;
// the job gets the file as a path, untouched by the conversion.
std::string file_stem_text(const std::filesystem::path& file) {
  return lossy_utf8(file.stem().native());
}

namespace {

// The cards, each followed by 8 points, and the name field under the chosen
// file.
void choice_cards(const Palette& p, KeepOrSplitForm& form) {
  if (choice_card(p, form.split_choice == 0, "One session, three songs",
                  "One shared history covering every file.", "keep-card")) {
    form.split_choice = 0;
  }
  add_space(8);
  // Counts from 1 because 0 is the keep card.
  for (std::size_t k = 1; k <= form.found_project_files.size(); ++k) {
    const std::filesystem::path& file = form.found_project_files[k - 1];
    // The file cards share the id "split-card", and this number keeps their clicks apart. It needs
    // its PopID on each pass.
    ImGui::PushID(static_cast<int>(k));
    if (choice_card(p, form.split_choice == k, lossy_utf8(file.filename().native()),
                    "Give it its own session and subfolder.", "split-card")) {
      form.split_choice = k;
      // Fills only an empty field, so a name already there survives a change of card: after
      // "A.als" suggests "A", choosing "B.als" still shows "A".
      if (form.subdirectory_name.empty()) form.subdirectory_name = file_stem_text(file);
    }
    if (form.split_choice == k) subdirectory_name_field(p, form.subdirectory_name);
    add_space(8);
    ImGui::PopID();
  }
}

// The height the cards take laid out one below the other.
float choice_cards_height(const KeepOrSplitForm& form) {
  // Has to match what choice_cards draws. With a spacing of 4 a card takes 70, so three files and
  // the keep card take 280; a chosen file with a frame height of 23 adds 48, giving 328.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float card = 58 + spacing + 8;
  float height = card * static_cast<float>(form.found_project_files.size() + 1);
  if (form.split_choice >= 1 && form.split_choice <= form.found_project_files.size()) {
    height += 6 + 11 + spacing + ImGui::GetFrameHeight() + spacing;
  }
  return height;
}

}  // namespace

void keep_or_split_body(const Palette& p, KeepOrSplitForm& form) {
  wrapped_label(
      "Keep them together if they're one record. Split them if each one gets delivered on its "
      "own.",
      font(TextStyle::Body), tint(p.ink, 0.78f));
  add_space(12);
  // A folder of many songs would push the footer's buttons out of the
  // window: past what the window holds besides them, the cards scroll.
  const float room = std::max(kKeepOrSplitCardsMinRoom,
                              ImGui::GetMainViewport()->Size.y - kKeepOrSplitFrameHeight);
  // Measured before the cards handle a click, so a name field opened in this frame counts towards
  // the height from the next one.
  const float height = choice_cards_height(form);
  if (height <= room) {
    choice_cards(p, form);
    return;
  }
  if (ImGui::BeginChild("##choice-cards", ImVec2(0, room), false)) choice_cards(p, form);
  ImGui::EndChild();
  record_item(make_record("scroll", "choice-cards", ImGui::GetItemRectMin(),
                          ImGui::GetItemRectMax(), "", p.ink));
}

// Does nothing without a folder. The launch callbacks capture by value, so the job's inputs stay
// as they were at this moment even if the form changes later.
void create_from_keep_or_split(App& app) {
  if (!app.new_session.folder) return;
  const std::filesystem::path folder = *app.new_session.folder;
  const std::string credit = app.new_session.credit_name;
  const bool keep_copies = app.new_session.save_copies;
  const KeepOrSplitForm& form = app.keep_or_split;
  DialogJobLaunch launch;
  launch.keep_open = true;  // busy until the creation reports
  launch.show_job_outcome = false;
  // A number past the list counts as keeping the files together, which also guards the index
  // further down: with two files, 3 takes this branch.
  if (form.split_choice == 0 || form.split_choice > form.found_project_files.size()) {
    const std::optional<std::string> title = blank_to_none(app.new_session.session_name);
    launch_dialog_job(app, app.keep_or_split.keep_or_split_open, launch, [=](App& a) {
      start_job(a.job_slot, JobResultKind::ProjectCreated, run_create_project_job, folder, credit,
                title, keep_copies);
    });
    return;
  }
  // The split-off session has no title: it is named after its subfolder.
  const std::filesystem::path file = form.found_project_files[form.split_choice - 1];
  const std::optional<std::string> subfolder = blank_to_none(form.subdirectory_name);
  launch_dialog_job(app, app.keep_or_split.keep_or_split_open, launch, [=](App& a) {
    start_job(a.job_slot, JobResultKind::ProjectCreated, run_split_project_job, folder, file,
              subfolder, credit, keep_copies);
  });
}

// Emptying the name matters for the next visit, since a card suggests one only when the field is
// empty. The first step's own fields are not touched.
void back_to_new_session_form(App& app) {
  app.keep_or_split.keep_or_split_open = false;
  app.keep_or_split.found_project_files.clear();
  app.keep_or_split.subdirectory_name.clear();
  app.new_session.open = true;
  request_repaint();
}

bool show_keep_or_split_dialog(App& app) {
  const Palette p = app.palette;
  // Read once before drawing, so a job started by this frame's Create shows as busy from the next
  // frame.
  const bool busy = app.job_slot.holds_job();
  DialogSettings settings;
  settings.modal_id = kKeepOrSplitModalId;
  settings.width = kKeepOrSplitWidth;
  settings.kicker = "Step 2 / 2";
  settings.kicker_color = p.accent;
  settings.title = "Three songs in this folder";
  settings.busy = busy;
  settings.error = dialog_job_error(app, DialogKind::KeepOrSplit);
  bool back = false;
  const bool close = show_modal_dialog(
      settings, p,
      [&] { dialog_body(p, busy, true, [&] { keep_or_split_body(p, app.keep_or_split); }); },
      [&](FooterRow& row) {
        PrimaryButton options;
        options.counts_once = true;
        // The footer fills from the right, so Create stands at the edge with Back to its left.
        // Both are drawn before the confirmation is checked, which lets a click on Back win over
        // Enter in the same frame.
        const Response create = row.primary_button(p, "Create", options);
        back = row.secondary_button(p, "Back").clicked;
        if (!back && row.confirmed(create, true)) create_from_keep_or_split(app);
      });
  // Waits until the shell has returned, because the form is still in use while it draws. If the
  // dialog is also asked to close in this frame, closing wins and the first step doesn't reopen.
  if (back && !close) back_to_new_session_form(app);
  return close;
}

}  // namespace kestrove::gui
