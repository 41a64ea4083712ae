#include "views/session/identity_cards.h"

#include <imgui.h>


#include "app/app.h"
#include "dialogs/storage_retention.h"
#include "theme/widgets.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

constexpr float kColumnWidth = 440;

constexpr std::string_view kIdentityText =
    "Your key lives in this computer's secure storage. Changing it leaves a visible mark in the "
    "history \u2014 it never rewrites what came before.";

}  // namespace

void identity_storage_cards(App& app, const std::string& folder) {
  const Palette& p = app.palette;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  if (secondary_button(p, "Storage & retention").clicked) open_storage_dialog(app, folder);
  item_tooltip(
      "Choose whether takes save full file copies, and clean up copies you no longer need. The "
      "signed history is never affected either way.");
  ImGui::SameLine(0, gap);
  if (secondary_button(p, "New machine").clicked) app.move_machine.move_machine_open = true;
  item_tooltip("Makes a new key for a different computer and records the handover in the history.");
  ImGui::SameLine(0, gap);
  if (secondary_button(p, "I lost my key").clicked) app.start_new_key.start_new_key_open = true;
  item_tooltip(
      "Starts a fresh key when the old one is gone. Leaves a permanent, visible gap in the "
      "history.");
  ImGui::SameLine(0, gap);
  if (secondary_button(p, "Back up my key").clicked) app.backup_key.backup_key_open = true;
  item_tooltip(
      "Writes an encrypted copy of your key to a place you choose. Without it, a dead drive means "
      "starting a new key.");
  if (app.key_presence == kKeyMissing) {
    ImGui::SameLine(0, gap);
    if (secondary_button(p, "Restore from backup").clicked) {
      app.restore_key.restore_key_open = true;
    }
    item_tooltip(
        "Brings back a key from a file made with \u201cBack up my key\u201d \u2014 the exact same "
        "key, with no gap in the history.");
  }
}

void identity_section(App& app, const std::string& folder, bool enabled) {
  const Palette& p = app.palette;
  ImGui::Indent(26);
  ImGui::BeginDisabled(!enabled);
  ImGui::BeginGroup();
  caps_label(p, "Identity", tint(p.ink, 0.5f), 11);
  add_space(5);
  wrapped_label_at(kIdentityText, font(TextStyle::Body), tint(p.ink, 0.66f), kColumnWidth);
  add_space(12);
  identity_storage_cards(app, folder);
  ImGui::EndGroup();
  ImGui::EndDisabled();
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
