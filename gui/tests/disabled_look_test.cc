// A disabled control looks disabled, under the headless toolkit: the fill,
// outline, text and icon of a themed button and every part of a choice card
// fade alike, by the toolkit's disabled alpha, read from the vertices they
// paint; and so do the second wizard step's cards and its "Create" while a
// job runs.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialog_harness.h"
#include "dialogs/keep_or_split.h"
#include "theme/widgets.h"

namespace kestrove::gui {
namespace {

using testing::DialogHarness;
using testing::Headless;

// The alphas of the vertices painted from `from` on, anti-aliasing fringes
// (alpha 0) left out.
std::set<int> painted_alphas(const ImDrawList* dl, int from) {
  std::set<int> out;
  for (int i = from; i < dl->VtxBuffer.Size; ++i) {
    const int a = static_cast<int>((dl->VtxBuffer[i].col >> IM_COL32_A_SHIFT) & 0xff);
    if (a != 0) out.insert(a);
  }
  return out;
}

// The alphas of the vertices painted inside a rectangle of a window.
std::set<int> painted_alphas_in(const ImDrawList* dl, ImVec2 min, ImVec2 max) {
  std::set<int> out;
  for (const ImDrawVert& v : dl->VtxBuffer) {
    const int a = static_cast<int>((v.col >> IM_COL32_A_SHIFT) & 0xff);
    if (a != 0 && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y) {
      out.insert(a);
    }
  }
  return out;
}

// An alpha faded by the toolkit's disabled alpha, as the toolkit rounds it.
int faded_alpha(int a) {
  return static_cast<int>(static_cast<float>(a) / 255.0f * 0.45f * 255.0f + 0.5f);
}

TEST(DisabledLook, EveryPartOfAButtonAndACardFadesAlike) {
  Headless ui;
  const Palette p = resolve_theme(builtin_themes(), "tape-room");
  // A primary button with an icon and an outline, every colour opaque.
  ButtonLook primary;
  primary.icon = IconKind::Link;
  primary.text_color = p.on_accent;
  primary.fill = p.accent;
  primary.hover_fill = p.accent_hover;
  primary.pressed_fill = p.accent_press;
  primary.outlined = true;
  primary.outline = Stroke{1, p.warn};
  const struct {
    const char* name;
    std::function<void()> draw;
  } widgets[] = {
      {"themed button", [&] { themed_button("Sign this take", primary, "sign"); }},
      {"secondary button", [&] { secondary_button(p, "Back"); }},
      {"choice card",
       [&] { choice_card(p, false, "One session, three songs", "One shared history"); }},
      {"chosen card", [&] { choice_card(p, true, "Song A.rpp", "Its own session", "chosen"); }},
  };
  for (const auto& w : widgets) {
    std::set<int> alphas[2];
    for (bool disabled : {false, true}) {
      ui.window_frame(
          [&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            ImGui::BeginDisabled(disabled);
            w.draw();
            ImGui::EndDisabled();
            alphas[disabled] = painted_alphas(dl, before);
          },
          ImVec2(40, 40), ImVec2(0, 0), ImVec2(600, 300));
    }
    std::set<int> expected;
    for (int a : alphas[0]) expected.insert(faded_alpha(a));
    EXPECT_FALSE(alphas[0].empty()) << w.name;
    EXPECT_EQ(alphas[1], expected) << w.name << ": not every part faded by the same alpha";
  }
  // The opaque button paints its fill, outline, text and icon all at 0.45.
  EXPECT_EQ(faded_alpha(255), 115);
}

TEST(DisabledLook, TheSecondWizardStepFadesWhileAJobRuns) {
  jobtest::TakeWorld world;
  DialogHarness h([](App& app, const std::string&) {
    if (app.keep_or_split.keep_or_split_open) show_keep_or_split_dialog(app);
  });
  h.app.new_session.folder = world.dir();
  h.app.new_session.credit_name = "Ada";
  h.app.keep_or_split.keep_or_split_open = true;
  h.app.keep_or_split.found_project_files = {world.dir() / "a.rpp", world.dir() / "b.rpp"};
  h.frames(3);
  h.hold_slot();
  h.frames(3);
  const ImGuiWindow* dialog = ImGui::FindWindowByName(kKeepOrSplitModalId.data());
  ASSERT_NE(dialog, nullptr);
  std::vector<ItemRecord> controls;
  for (const ItemRecord& r : h.ui.log.items) {
    if (r.kind == "card" || (r.kind == "button" && r.id == "Create")) controls.push_back(r);
  }
  ASSERT_EQ(controls.size(), 4u) << "three cards and Create";
  for (const ItemRecord& r : controls) {
    EXPECT_FALSE(r.enabled) << r.text;
    const std::set<int> alphas = painted_alphas_in(dialog->DrawList, r.min, r.max);
    ASSERT_FALSE(alphas.empty()) << r.text;
    EXPECT_LE(*alphas.rbegin(), faded_alpha(255)) << r.text << " is painted at full strength";
  }
  h.release_slot();
}

}  // namespace
}  // namespace kestrove::gui
