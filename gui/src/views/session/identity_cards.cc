/*
 * Draws a loaded session's identity section: a heading, one sentence and a row of buttons. The
 * storage button calls straight into its dialog's opening function, while the key buttons only set
 * open flags in App, from which the dialogs are drawn. The caller's `enabled` gates the key
 * buttons alone.
 */
#include "views/session/identity_cards.h"

#include <imgui.h>

#include <string_view>

#include "app/app.h"
#include "dialogs/storage_retention.h"
#include "theme/widgets.h"
#include "views/page_layout.h"
#include "views/session/job_notice.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

// The wrap width of the sentence; the row of buttons takes no width.
constexpr float kColumnWidth = 440;

constexpr std::string_view kIdentityText =
    "Your key lives in this computer's secure storage. Changing it leaves a visible mark in the "
    "history \u2014 it never rewrites what came before.";

}  // namespace

void identity_storage_cards(App& app, const std::string& folder, bool enabled) {
  const Palette& p = app.palette;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // The report needs no free job slot: it comes on a channel of its own.
  if (secondary_button(p, "Storage & retention").clicked) open_storage_dialog(app, folder);
  item_tooltip(
      "Choose whether takes save full file copies, and clean up copies you no longer need. The "
      "signed history is never affected either way.");
  // The key buttons open dialogs whose jobs can't start while another runs.
  const std::string reason = enabled ? std::string() : busy_reason(app.job_kind);
  // Draws one key button to the right of the previous item. `open` refers to a flag inside App, so
  // the request outlives this frame's drawing.
  const auto key_button = [&](std::string_view text, std::string_view hover, bool& open) {
    ImGui::SameLine(0, gap);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = secondary_button(p, text).clicked;
    ImGui::EndDisabled();
    // The tooltip follows EndDisabled and takes the busy reason beside the normal text; that
    // reason is empty while the buttons are enabled.
    action_tooltip(hover, reason);
    if (clicked && enabled) open = true;
  };
  key_button("New machine",
             "Makes a new key for a different computer and records the handover in the history.",
             app.move_machine.move_machine_open);
  key_button("I lost my key",
             "Starts a fresh key when the old one is gone. Leaves a permanent, visible gap in the "
             "history.",
             app.start_new_key.start_new_key_open);
  key_button(
      "Back up my key",
      "Writes an encrypted copy of your key to a place you choose. Without it, a dead drive means "
      "starting a new key.",
      app.backup_key.backup_key_open);
  // Restoring is offered only when the key's presence is exactly kKeyMissing; with any other value
  // the row ends at the backup button.
  if (app.key_presence == kKeyMissing) {
    key_button(
        "Restore from backup",
        "Brings back a key from a file made with \u201cBack up my key\u201d \u2014 the exact "
        "same key, with no gap in the history.",
        app.restore_key.restore_key_open);
  }
}

void identity_section(App& app, const std::string& folder, bool enabled) {
  const Palette& p = app.palette;
  ImGui::Indent(26);
  ImGui::BeginGroup();
  caps_label(p, "Identity", tint(p.ink, 0.5f), 11);
  add_space(5);
  wrapped_label_at(kIdentityText, font(TextStyle::Body), tint(p.ink, 0.66f), kColumnWidth);
  add_space(12);
  identity_storage_cards(app, folder, enabled);
  ImGui::EndGroup();
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
