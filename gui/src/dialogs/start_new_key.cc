/*
 * Draws the dialog for a signing key that is gone and starts the job that recovers the identity
 * under a given name. While the open flag is set, the content callback explains the consequences
 * and edits the name in the App, and the footer turns that name into a job request. The name ties
 * them together: a blank one leaves the dialog not ready, and a confirmed one is trimmed into the
 * request and then emptied from the field.
 */
#include "dialogs/start_new_key.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "core/unicode_text.h"
#include "dialogs/dialog_fields.h"
#include "dialogs/dialog_state.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "jobs/new_machine_jobs.h"
#include "theme/fonts.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr float kWidth = 540;

// Three numbered sentences in a two-column grid: 12 points between the
// columns, 9 between the rows; a sentence wraps inside its cell.
void last_resort_explanation(const Palette& p) {
  static constexpr std::string_view kLines[] = {
      "Everything already signed stays valid and stays yours.",
      "A fresh key starts a new stretch of history from today.",
      "The break between the two is permanent and visible to anyone checking. That honesty is "
      "the point \u2014 and why this is the last option.",
  };
  // Paired with kLines by index; the loop's bound of 3 has to match the length of both.
  static constexpr std::string_view kNumbers[] = {"01", "02", "03"};
  const FontRef mono = font(TextStyle::Monospace);
  const FontRef body = font(TextStyle::Body);
  float column = 0;
  // The widest number sets the column's width, so the gap computed below is at least 12.
  for (std::string_view n : kNumbers) column = std::max(column, text_size(n, mono).x);
  const float spacing_x = ImGui::GetStyle().ItemSpacing.x;
  // The style variable holds both directions, so the current x is passed back unchanged and just
  // the row gap differs. The pop after the loop must match this push, or the spacing would leak
  // into later items.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing_x, 9));
  for (std::size_t i = 0; i < 3; ++i) {
    label(kNumbers[i], mono, p.accent);
    // The second argument is the gap after the number, so a narrower number gets a wider one and
    // the sentences line up. With a column of 20 and a number 18 wide, the gap is 12 + 20 - 18 =
    // 14, and the sentence starts 32 from the number's left edge.
    ImGui::SameLine(0, 12 + column - ImGui::GetItemRectSize().x);
    wrapped_label(kLines[i], body, tint(p.ink, 0.86f));
  }
  ImGui::PopStyleVar();
}

void start_new_key_dialog_content(StartNewKeyDialog& d, const Palette& p) {
  last_resort_explanation(p);
  add_space(16);
  field_caption(p, "Credit new work to");
  add_space(4);
  text_field(p, "new-identity-name", d.new_identity_name, "Artist or engineer name");
}

void start_new_key_dialog_footer(App& app, FooterRow& row, const std::string& folder) {
  StartNewKeyDialog& d = app.start_new_key;
  const Palette& p = app.palette;
  PrimaryButton options;
  options.hover_text = "Creates a new signing identity without proving it continues the old one.";
  options.counts_once = true;
  const Response start = row.primary_button(p, "Start a new key", options);
  if (row.secondary_button(p, "Cancel").clicked) row.request_close();
  if (!row.confirmed(start, true)) return;

  RecoverIdentityRequest job{std::filesystem::path(folder),
                             std::string(trim_white_space(d.new_identity_name))};
  // Emptied after the request has taken its trimmed copy; the other way round the job would get an
  // empty name.
  d.new_identity_name.clear();
  launch_dialog_job(app, d.start_new_key_open, {false, true, job_kind_byte(JobKind::StartNewKey)},
                    [&job](App& a) {
                      start_job(a.job_slot, JobResultKind::IdentityRecovered,
                                run_recover_identity_job, std::move(job));
                    });
}

}  // namespace

void draw_start_new_key_dialog(App& app, const std::string& folder) {
  StartNewKeyDialog& d = app.start_new_key;
  if (!d.start_new_key_open) return;
  const Palette p = app.palette;
  DialogSettings s;
  s.modal_id = kStartNewKeyModalId;
  s.width = kWidth;
  s.kicker = "Last resort";
  s.kicker_color = p.accent;
  s.title = "Your signing key is gone";
  s.busy = job_running(app);
  // A name of spaces alone doesn't count, since the footer's trimming would leave nothing of it.
  s.ready = !is_blank_text(d.new_identity_name);
  const bool close = show_modal_dialog(
      s, p, [&] { dialog_body(p, s.busy, false, [&] { start_new_key_dialog_content(d, p); }); },
      [&](FooterRow& row) { start_new_key_dialog_footer(app, row, folder); });
  if (close) close_dialog(app, DialogKind::StartNewKey);
}

}  // namespace kestrove::gui
