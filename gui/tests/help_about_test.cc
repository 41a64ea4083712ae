// The Help and About windows in the dialog shell, under the headless toolkit.

#include "dialogs/help.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "app/about.h"
#include "app/app.h"
#include "dialogs/about.h"
#include "dialogs/modal.h"
#include "harness.h"

namespace kestrove::gui {
namespace {

using testing::Headless;

class HelpWindow : public ::testing::Test {
 protected:
  void draw() {
    ui_.frame([&] {
      if (help_.help_open && show_help_dialog(help_, p_)) {
        help_.help_open = false;
        ++closes_;
      }
    });
  }
  void open() {
    help_.help_open = true;
    for (int i = 0; i < 3; ++i) draw();
  }
  void click(const std::string& id) {
    const ItemRecord* r = ui_.log.find(id);
    ASSERT_NE(r, nullptr) << id;
    ui_.click(*r, [&] { draw(); });
  }
  void tap(ImGuiKey key) {
    ui_.key_down(key, true);
    draw();
    ui_.key_down(key, false);
    draw();
  }
  // The log's records of the topic titles and texts, in drawing order.
  std::vector<std::string> shown_topics() const {
    std::vector<std::string> out;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == "label" && r.color == tint(p_.ink, 0.53f) && r.font_size == 11 &&
          r.text != "HELP") {
        out.push_back(r.text);
      }
    }
    return out;
  }

  Headless ui_;
  Palette p_ = resolve_theme(builtin_themes(), "tape-room");
  HelpDialog help_;
  int closes_ = 0;
};

TEST_F(HelpWindow, TabsSwitchAndTheChoiceOutlivesClosing) {
  open();
  ASSERT_NE(ui_.log.find("How this works"), nullptr);
  const ItemRecord* app = ui_.log.find("App");
  const ItemRecord* service = ui_.log.find("Background Service");
  const ItemRecord* evidence = ui_.log.find("Evidence");
  ASSERT_TRUE(app && service && evidence);
  EXPECT_EQ(app->face, FontFace::ExtraBold);
  EXPECT_EQ(app->color, p_.accent);
  EXPECT_EQ(service->face, FontFace::SemiBold);
  EXPECT_EQ(service->color, tint(p_.ink, 0.63f));
  EXPECT_FLOAT_EQ(service->font_size, 13);
  // 18 points beyond the usual spacing between tabs.
  EXPECT_FLOAT_EQ(service->min.x, app->max.x + 26);
  EXPECT_FLOAT_EQ(evidence->min.x, service->max.x + 26);
  EXPECT_EQ(shown_topics().front(), "SESSIONS");

  click("Evidence");
  EXPECT_EQ(help_.help_tab, 2);
  // The topics drawn after the strip show the new tab in the frame of the click.
  EXPECT_EQ(shown_topics(),
            (std::vector<std::string>{"WHAT'S IN A PACK", "BUILDING ONE",
                                      "CHECKING ONE WITHOUT THIS APP", "WHEN TO BUILD ONE"}));
  draw();
  EXPECT_EQ(ui_.log.find("Evidence")->color, p_.accent);
  EXPECT_EQ(ui_.log.find("App")->face, FontFace::SemiBold);

  // Closing keeps the tab: the window reopens on Evidence.
  tap(ImGuiKey_Escape);
  EXPECT_FALSE(help_.help_open);
  EXPECT_EQ(closes_, 1);
  open();
  EXPECT_EQ(help_.help_tab, 2);
  EXPECT_EQ(shown_topics().front(), "WHAT'S IN A PACK");

  click("Background Service");
  EXPECT_EQ(help_.help_tab, 1);
  EXPECT_EQ(shown_topics(), (std::vector<std::string>{"WHAT IT'S FOR", "A SEPARATE INSTALL"}));
}

TEST_F(HelpWindow, TopicsOfEveryTab) {
  ASSERT_EQ(help_topics(0).size(), 7u);
  ASSERT_EQ(help_topics(1).size(), 2u);
  ASSERT_EQ(help_topics(2).size(), 4u);
  EXPECT_EQ(help_topics(0)[4].title, "Appearance");
  EXPECT_EQ(help_topics(0)[4].text,
            "The gear icon opens Settings, including six color themes \u2014 pick whichever suits "
            "your studio and the light in the room. Themes only ever change color; nothing about "
            "layout or how the app works is different between them.");
  const std::string_view alpha = help_topics(0)[6].text;
  EXPECT_EQ(alpha.rfind("This is an early alpha, shared with a small group of testers ahead of a "
                        "wider release. ",
                        0),
            0u);
  EXPECT_NE(alpha.find("Found a bug or have feedback? Email "), std::string_view::npos);
  EXPECT_TRUE(alpha.ends_with(" \u2014 every report shapes what ships next."));

  open();
  // Title in ink × 0.53 at 11 points, 5 points and the spacing above its text
  // in ink × 0.8, 16 points and the spacing between topics.
  const ItemRecord* title = ui_.log.find("SIGNING A TAKE");
  ASSERT_NE(title, nullptr);
  const ItemRecord* text = ui_.log.find(help_topics(0)[1].text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->color, tint(p_.ink, 0.8f));
  EXPECT_FLOAT_EQ(text->font_size, 14.5f);
  EXPECT_NEAR(text->min.y, title->max.y + 8 + 5, 1);
  const ItemRecord* next = ui_.log.find("YOUR SIGNING KEY");
  EXPECT_NEAR(next->min.y, text->max.y + 8 + 16, 1);
  // Texts wrap inside the body's margins.
  ImGuiWindow* w = ImGui::FindWindowByName(kHelpModalId.data());
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 560);
  EXPECT_GE(text->min.x, w->Pos.x + 22);
  EXPECT_LE(text->max.x, w->Pos.x + 560 - 22);
}

// Keys are kept in the desktop's keyring here, as every other text of the
// program says: the topic names it, and no other system's secure storage.
TEST_F(HelpWindow, TheSigningKeyTopicNamesThisDesktopsKeyring) {
  EXPECT_EQ(help_topics(0)[2].title, "Your signing key");
  EXPECT_EQ(help_topics(0)[2].text,
            "Your signature comes from a private key generated on this computer and held in its "
            "secure storage \u2014 the desktop's keyring (Secret Service: GNOME Keyring, KWallet). "
            "It's never written to disk in plain text and never leaves this machine on its own. "
            "Back it up from a session's Identity section (\u201cBack up my key\u201d) and keep "
            "the file somewhere else entirely \u2014 a password manager, another drive. Without a "
            "backup, a dead disk means starting a new key with a visible gap in your history.");
  for (std::uint8_t tab = 0; tab < 3; ++tab) {
    for (const HelpTopic& topic : help_topics(tab)) {
      for (std::string_view other : {"Keychain", "macOS", "Credential Manager", "Windows"}) {
        EXPECT_EQ(topic.text.find(other), std::string_view::npos) << topic.title;
      }
    }
  }
}

TEST_F(HelpWindow, ScrollAreaIsAtMost360PointsAndAsTallAsTheTallestTab) {
  open();
  const ItemRecord* area = ui_.log.find("help-topics");
  ASSERT_NE(area, nullptr);
  EXPECT_FLOAT_EQ(area->max.y - area->min.y, 360);  // the App tab is taller: it scrolls
  ImGuiWindow* child = ImGui::FindWindowByName(kHelpModalId.data())->DC.ChildWindows[0];
  EXPECT_GT(child->ScrollMax.y, 0);

  // A shorter tab keeps the area's height, so that the window keeps its size
  // and nothing moves under the pointer; its topics don't scroll.
  click("Background Service");
  draw();
  area = ui_.log.find("help-topics");
  const ItemRecord* last = ui_.log.find(help_topics(1)[1].text);
  ASSERT_NE(last, nullptr);
  EXPECT_FLOAT_EQ(area->max.y - area->min.y, 360);
  EXPECT_LT(last->max.y, area->max.y);
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName(kHelpModalId.data())->DC.ChildWindows[0]->ScrollMax.y, 0);
  // The rule sits 10 below the strip and the topics 16 below the rule.
  const ItemRecord* rule = ui_.log.find("help-rule");
  EXPECT_NEAR(rule->min.y, ui_.log.find("App")->max.y + 8 + 10, 1);
  EXPECT_EQ(rule->color, tint(p_.ink, p_.hairline));
  EXPECT_NEAR(area->min.y, rule->min.y + 8 + 16, 1);
}

TEST_F(HelpWindow, EnterDoesNothingAndCloseClosesAtOnce) {
  open();
  tap(ImGuiKey_Enter);
  tap(ImGuiKey_KeyPadEnter);
  EXPECT_TRUE(help_.help_open);
  click("Close");
  EXPECT_FALSE(help_.help_open);
  draw();
  EXPECT_FALSE(ImGui::IsPopupOpen(ImHashStr(kHelpModalId.data()), ImGuiPopupFlags_AnyPopupLevel));
}

TEST(AboutWindow, BodyIsCentredAndWrapsInside) {
  Headless ui;
  const Palette p = resolve_theme(builtin_themes(), "studio-white");
  AboutDialog about{true};
  auto draw = [&] {
    ui.frame([&] {
      if (about.about_open && show_about_dialog(about, nullptr, p)) about.about_open = false;
    });
  };
  for (int i = 0; i < 3; ++i) draw();
  ImGuiWindow* w = ImGui::FindWindowByName(kAboutModalId.data());
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 380);
  const float centre = w->Pos.x + 190;
  EXPECT_EQ(ui.log.find("about-logo"), nullptr);  // no texture: starts with the version
  const ItemRecord* kicker = ui.log.find("ABOUT");
  ASSERT_NE(kicker, nullptr);
  EXPECT_EQ(kicker->color, tint(p.ink, 0.53f));
  EXPECT_NE(ui.log.find("Quillcast"), nullptr);
  for (const char* text : {"Version 0.1.0", "Show your work \u2014 Protect your art"}) {
    const ItemRecord* r = ui.log.find(text);
    ASSERT_NE(r, nullptr) << text;
    EXPECT_NEAR((r->min.x + r->max.x) / 2, centre, 1) << text;
  }
  EXPECT_EQ(ui.log.find("Version 0.1.0")->color, tint(p.ink, 0.58f));
  const ItemRecord* privacy = ui.log.find(
      "Privacy: zero network calls. Nothing about your sessions or signing key leaves this "
      "computer unless you choose to share an evidence pack yourself.");
  ASSERT_NE(privacy, nullptr);
  EXPECT_FLOAT_EQ(privacy->min.x, w->Pos.x + 22);
  EXPECT_FLOAT_EQ(privacy->max.x, w->Pos.x + 380 - 22);
  EXPECT_GE(privacy->max.y - privacy->min.y, 3 * 14.5f);  // wrapped onto several lines
  EXPECT_EQ(privacy->color, tint(p.ink, 0.63f));
  // Enter does nothing; Close clears only the About flag.
  ui.key_down(ImGuiKey_Enter, true);
  draw();
  ui.key_down(ImGuiKey_Enter, false);
  draw();
  EXPECT_TRUE(about.about_open);
}

}  // namespace
}  // namespace kestrove::gui
