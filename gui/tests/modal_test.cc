// The dialog shell under the headless toolkit: how a dialog closes, when
// Enter confirms, two dialogs open at once, a dialog whose page stopped
// drawing it, the busy body, the footer's order and the job launch.

#include "dialogs/modal.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>
#include <vector>

#include "dialogs/dialog_state.h"
#include "harness.h"
#include "jobs/job_protocol.h"
#include "jobs/job_tracker.h"

namespace kestrove::gui {
namespace {

using testing::Headless;

// One dialog as a page would hold it: its flag, its inputs and what the test
// asks of it.
struct TestDialog {
  explicit TestDialog(std::string id) : modal_id(std::move(id)) {}
  std::string modal_id;
  std::string primary = "Save";
  std::string secondary = "Cancel";
  std::string title = "Rename this session";
  bool open = false;
  bool busy = false;
  bool ready = true;
  bool enter_confirms = true;
  bool close_on_confirm = true;
  bool working_notice = false;
  std::optional<Stroke> accent_stroke;
  std::string text = "typed";  // an input the close resets
  int confirmations = 0;
  int closes = 0;
};

class Modal : public ::testing::Test {
 protected:
  // One frame: a full-screen page with a button, then each open dialog in
  // order, the way an owning page draws them.
  void draw(const std::vector<TestDialog*>& dialogs) {
    ui_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(40, 40));
      ImGui::Begin("##page", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::PopStyleVar();
      if (secondary_button(p_, "Page button", "page-button").clicked) ++page_clicks_;
      ImGui::End();
      for (TestDialog* d : dialogs) {
        if (d->open) show(*d);
      }
    });
  }

  void show(TestDialog& d) {
    DialogSettings s;
    s.modal_id = d.modal_id;
    s.width = 480;
    s.kicker = "Rename";
    s.kicker_color = p_.accent;
    s.title = d.title;
    s.accent_stroke = d.accent_stroke;
    s.busy = d.busy;
    s.ready = d.ready;
    const bool close = show_modal_dialog(
        s, p_,
        [&] {
          dialog_body(p_, d.busy, d.working_notice,
                      [&] { label("Body of " + d.modal_id, font(TextStyle::Body), p_.ink); });
        },
        [&](FooterRow& row) {
          PrimaryButton options;
          options.disabled_reason = "Enter a name first";
          options.hover_text = "Saves the new name";
          const Response r = row.primary_button(p_, d.primary, options);
          if (row.confirmed(r, d.enter_confirms)) {
            ++d.confirmations;
            if (d.close_on_confirm) d.open = false;
          }
          if (row.secondary_button(p_, d.secondary).clicked) row.request_close();
        });
    if (close) {
      d.open = false;
      d.text.clear();
      ++d.closes;
    }
  }

  void click_at(ImVec2 at, const std::vector<TestDialog*>& dialogs) {
    ui_.click_at(at, [&] { draw(dialogs); });
  }
  void click(const std::string& id, const std::vector<TestDialog*>& dialogs) {
    const ItemRecord* r = ui_.log.find(id);
    ASSERT_NE(r, nullptr) << id;
    click_at(ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2), dialogs);
  }
  void tap(ImGuiKey key, const std::vector<TestDialog*>& dialogs) {
    ui_.key_down(key, true);
    draw(dialogs);
    ui_.key_down(key, false);
    draw(dialogs);
  }
  // Opens the dialogs and lets them settle (a modal is laid out unseen in its
  // first frame and takes keys and clicks once a frame has ended with it on top).
  void open(const std::vector<TestDialog*>& dialogs) {
    for (TestDialog* d : dialogs) d->open = true;
    for (int i = 0; i < 3; ++i) draw(dialogs);
  }
  static ImRect frame_of(const TestDialog& d) {
    ImGuiWindow* w = ImGui::FindWindowByName(d.modal_id.c_str());
    return w ? w->Rect() : ImRect();
  }
  static bool popup_open(const TestDialog& d) {
    return ImGui::IsPopupOpen(ImHashStr(d.modal_id.c_str()), ImGuiPopupFlags_AnyPopupLevel);
  }

  Headless ui_;
  Palette p_ = resolve_theme(builtin_themes(), "tape-room");
  int page_clicks_ = 0;
};

TEST_F(Modal, ClosingByBackdropEscapeAndSecondaryButton) {
  enum class Way { Backdrop, Escape, Secondary, InsideFrame, BodyClick };
  struct Case {
    Way way;
    bool closes;
  };
  for (const Case& c :
       {Case{Way::Backdrop, true}, Case{Way::Escape, true}, Case{Way::Secondary, true},
        Case{Way::InsideFrame, false}, Case{Way::BodyClick, false}}) {
    SCOPED_TRACE(static_cast<int>(c.way));
    TestDialog d{"##rename"};
    d.busy = true;  // the secondary button is never disabled, even while a job runs
    open({&d});
    const ImRect frame = frame_of(d);
    ASSERT_GT(frame.GetWidth(), 0);
    switch (c.way) {
      case Way::Backdrop:
        click_at(ImVec2(frame.Min.x - 30, frame.Min.y - 30), {&d});
        break;
      case Way::Escape:
        tap(ImGuiKey_Escape, {&d});
        break;
      case Way::Secondary:
        click("Cancel", {&d});
        break;
      case Way::InsideFrame:
        click_at(ImVec2(frame.Min.x + 3, frame.Max.y - 3), {&d});
        break;
      case Way::BodyClick:
        click("Body of ##rename", {&d});
        break;
    }
    EXPECT_EQ(d.open, !c.closes);
    EXPECT_EQ(d.closes, c.closes ? 1 : 0);
    EXPECT_EQ(d.text.empty(), c.closes);
    EXPECT_EQ(d.confirmations, 0);
    draw({&d});
    EXPECT_EQ(popup_open(d), !c.closes);
  }
}

TEST_F(Modal, EscapeClosesADropDownListBeforeItsDialog) {
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program runs
  TestDialog d{"##storage"};
  int item = 0;
  auto frame = [&] {
    ui_.frame([&] {
      if (!d.open) return;
      DialogSettings s;
      s.modal_id = d.modal_id;
      s.width = 520;
      s.title = "Manage saved files";
      if (show_modal_dialog(
              s, p_,
              [&] {
                static const char* const kItems[] = {"Never", "After 30 days"};
                ImGui::Combo("##purge", &item, kItems, 2);
                record_item(make_record("combo", "purge", ImGui::GetItemRectMin(),
                                        ImGui::GetItemRectMax(), "", p_.ink));
              },
              [](FooterRow&) {})) {
        d.open = false;
      }
    });
  };
  auto tap_escape = [&] {
    ui_.key_down(ImGuiKey_Escape, true);
    frame();
    ui_.key_down(ImGuiKey_Escape, false);
    frame();
  };
  d.open = true;
  for (int i = 0; i < 3; ++i) frame();
  const ItemRecord* combo = ui_.log.find("purge");
  ASSERT_NE(combo, nullptr);
  ui_.click(*combo, [&] { frame(); });
  frame();
  ASSERT_TRUE(ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 2);
  tap_escape();
  EXPECT_TRUE(d.open);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
  tap_escape();
  EXPECT_FALSE(d.open);
}

TEST_F(Modal, BackdropTakesEveryClickOutsideTheFrame) {
  TestDialog d{"##rename"};
  open({&d});
  // The page's button lies under the backdrop: the click closes the dialog
  // and never reaches the button.
  click("page-button", {&d});
  EXPECT_FALSE(d.open);
  EXPECT_EQ(page_clicks_, 0);
  click("page-button", {&d});
  EXPECT_EQ(page_clicks_, 1);
}

TEST_F(Modal, EnterConfirmsOnlyWhenReadyIdleAndAsked) {
  struct Case {
    bool ready;
    bool busy;
    bool enter_confirms;
    ImGuiKey key;
    int confirmations;
  };
  for (const Case& c :
       {Case{true, false, true, ImGuiKey_Enter, 1},
        Case{true, false, true, ImGuiKey_KeyPadEnter, 1},
        Case{false, false, true, ImGuiKey_Enter, 0}, Case{true, true, true, ImGuiKey_Enter, 0},
        Case{true, false, false, ImGuiKey_Enter, 0}, Case{true, false, true, ImGuiKey_Space, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.ready << c.busy << c.enter_confirms << c.key);
    TestDialog d{"##rename"};
    d.ready = c.ready;
    d.busy = c.busy;
    d.enter_confirms = c.enter_confirms;
    open({&d});
    tap(c.key, {&d});
    EXPECT_EQ(d.confirmations, c.confirmations);
    EXPECT_EQ(d.open, c.confirmations == 0);
    EXPECT_EQ(d.closes, 0);  // Enter never closes without confirming
  }
}

TEST_F(Modal, EnterHeldDownConfirmsOnce) {
  TestDialog d{"##rename"};
  d.close_on_confirm = false;
  open({&d});
  ui_.key_down(ImGuiKey_Enter, true);
  for (int i = 0; i < 60; ++i) draw({&d});  // a second: well past the key repeat delay
  ui_.key_down(ImGuiKey_Enter, false);
  draw({&d});
  EXPECT_EQ(d.confirmations, 1);
  // Escape held down closes once too; a dialog that opens while it is held
  // stays open.
  ui_.key_down(ImGuiKey_Escape, true);
  draw({&d});
  EXPECT_FALSE(d.open);
  d.open = true;
  for (int i = 0; i < 30; ++i) draw({&d});
  EXPECT_TRUE(d.open);
  ui_.key_down(ImGuiKey_Escape, false);
  draw({&d});
}

TEST_F(Modal, EnterInTheFirstFrameOfADialogIsNotTaken) {
  // The press that opens a dialog (say, Enter on the button that opens it)
  // must not confirm it.
  TestDialog d{"##rename"};
  d.open = true;
  ui_.key_down(ImGuiKey_Enter, true);
  draw({&d});
  ui_.key_down(ImGuiKey_Enter, false);
  draw({&d});
  EXPECT_EQ(d.confirmations, 0);
  EXPECT_TRUE(d.open);
}

TEST_F(Modal, TwoOpenDialogsStackAndOnlyTheTopOneTakesKeysAndClicks) {
  TestDialog storage{"##storage"};
  storage.primary = "Save changes";
  TestDialog trim{"##trim"};
  trim.primary = "Remove these copies";
  trim.secondary = "Keep them";
  trim.title = "Remove 3 saved file copies?";
  const std::vector<TestDialog*> both{&storage, &trim};
  open(both);
  for (int i = 0; i < 5; ++i) draw(both);
  EXPECT_TRUE(popup_open(storage));
  EXPECT_TRUE(popup_open(trim));
  EXPECT_NE(ui_.log.find("Body of ##storage"), nullptr);
  EXPECT_NE(ui_.log.find("Body of ##trim"), nullptr);

  // Enter confirms the top one only.
  trim.close_on_confirm = false;
  tap(ImGuiKey_Enter, both);
  EXPECT_EQ(trim.confirmations, 1);
  EXPECT_EQ(storage.confirmations, 0);

  // The lower dialog's buttons are covered: a click on its "Cancel" lands on
  // the upper dialog's backdrop or frame and never reaches it.
  click("Cancel", both);
  EXPECT_TRUE(storage.open);
  EXPECT_EQ(storage.closes, 0);

  // Escape closes the top one, then a second Escape the other.
  trim.open = true;
  for (int i = 0; i < 3; ++i) draw(both);
  tap(ImGuiKey_Escape, both);
  EXPECT_FALSE(trim.open);
  EXPECT_TRUE(storage.open);
  EXPECT_EQ(storage.text, "typed");
  tap(ImGuiKey_Escape, both);
  EXPECT_FALSE(storage.open);
  EXPECT_EQ(storage.closes, 1);
}

TEST_F(Modal, BackdropClickClosesOnlyTheTopDialog) {
  TestDialog storage{"##storage"};
  TestDialog trim{"##trim"};
  trim.secondary = "Keep them";
  const std::vector<TestDialog*> both{&storage, &trim};
  open(both);
  const ImRect frame = frame_of(storage);
  click_at(ImVec2(frame.Min.x - 20, frame.Min.y - 20), both);
  EXPECT_FALSE(trim.open);
  EXPECT_TRUE(storage.open);
  click_at(ImVec2(frame.Min.x - 20, frame.Min.y - 20), both);
  EXPECT_FALSE(storage.open);
}

TEST_F(Modal, ADialogNoLongerDrawnIsClosedAndLeavesThePageUsable) {
  TestDialog d{"##rename"};
  open({&d});
  ASSERT_TRUE(popup_open(d));
  // Its page stops drawing it while the flag is still set (the user was taken
  // to another page): the frame sees it went stale, and the toolkit's modal
  // is closed as that frame ends.
  bool stale = false;
  ui_.frame([&] { stale = dialog_went_stale(d.modal_id); });
  EXPECT_TRUE(stale);
  EXPECT_FALSE(popup_open(d));
  d.open = true;  // left set: only the page draws, clicks get through
  draw({});
  click("page-button", {});
  EXPECT_EQ(page_clicks_, 1);
  ui_.frame([&] { stale = dialog_went_stale(d.modal_id); });
  EXPECT_FALSE(stale);  // already closed

  // A flag set after its page drew this frame is not stale: it shows next frame.
  TestDialog late{"##late"};
  late.open = true;
  ui_.frame([&] { stale = dialog_went_stale(late.modal_id); });
  EXPECT_FALSE(stale);
  draw({&late});
  draw({&late});
  EXPECT_TRUE(popup_open(late));
}

TEST_F(Modal, BusyBodyIsDimmedWithItsWorkingNotice) {
  TestDialog d{"##storage"};
  d.working_notice = true;
  open({&d});
  EXPECT_TRUE(ui_.log.find("Body of ##storage")->enabled);
  EXPECT_EQ(ui_.log.find("Working\u2026"), nullptr);
  EXPECT_TRUE(ui_.log.find("Save")->enabled);
  d.busy = true;
  draw({&d});
  EXPECT_FALSE(ui_.log.find("Body of ##storage")->enabled);
  EXPECT_FALSE(ui_.log.find("Save")->enabled);
  EXPECT_TRUE(ui_.log.find("Cancel")->enabled);
  const ItemRecord* working = ui_.log.find("Working\u2026");
  ASSERT_NE(working, nullptr);
  EXPECT_TRUE(working->enabled);
  EXPECT_EQ(working->color, tint(p_.ink, 0.58f));
  EXPECT_NEAR(working->min.y, ui_.log.find("Body of ##storage")->max.y + 8 + 10, 1);
  // Without the notice, busy only dims.
  d.working_notice = false;
  draw({&d});
  EXPECT_EQ(ui_.log.find("Working\u2026"), nullptr);
  // The busy primary button is not clicked either.
  click("Save", {&d});
  EXPECT_EQ(d.confirmations, 0);
}

TEST_F(Modal, LoadingBodyShowsOnlyItsNotice) {
  ui_.window_frame([&] {
    dialog_body(
        p_, false, true, [&] { label("content", font(TextStyle::Body), p_.ink); }, true);
  });
  ASSERT_NE(ui_.log.find("Loading\u2026"), nullptr);
  EXPECT_EQ(ui_.log.find("Loading\u2026")->color, tint(p_.ink, 0.58f));
  EXPECT_EQ(ui_.log.find("content"), nullptr);
}

TEST_F(Modal, FrameHeaderDividersAndFooterLayout) {
  TestDialog d{"##rename"};
  open({&d});
  const ImRect frame = frame_of(d);
  EXPECT_FLOAT_EQ(frame.GetWidth(), 480);
  EXPECT_NEAR(frame.GetCenter().x, 540, 1);
  EXPECT_NEAR(frame.GetCenter().y, 374, 1);

  const ItemRecord* kicker = ui_.log.find("RENAME");
  ASSERT_NE(kicker, nullptr);
  EXPECT_FLOAT_EQ(kicker->min.x, frame.Min.x + 22);
  EXPECT_FLOAT_EQ(kicker->min.y, frame.Min.y + 17);
  EXPECT_EQ(kicker->face, FontFace::ExtraBold);  // the accent colour
  const ItemRecord* title = ui_.log.find("Rename this session");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->color, p_.ink);
  EXPECT_FLOAT_EQ(title->font_size, 23);
  EXPECT_NEAR(title->min.y, kicker->max.y + 8 + 3, 0.5f);

  std::vector<const ItemRecord*> dividers;
  for (const ItemRecord& r : ui_.log.items) {
    if (r.id == "dialog-divider") dividers.push_back(&r);
  }
  ASSERT_EQ(dividers.size(), 2u);
  for (const ItemRecord* div : dividers) {
    EXPECT_FLOAT_EQ(div->min.x, frame.Min.x);
    EXPECT_FLOAT_EQ(div->max.x, frame.Max.x);
    EXPECT_EQ(div->color, tint(p_.ink, p_.divider));
    EXPECT_FLOAT_EQ(div->font_size, 2);
  }
  // The header's frame ends 17 below the title, then the item spacing.
  EXPECT_NEAR(dividers[0]->min.y, title->max.y + 17 + 8, 1);

  // Footer: primary at the right edge inside the margin, secondary to its left.
  const ItemRecord* save = ui_.log.find("Save");
  const ItemRecord* cancel = ui_.log.find("Cancel");
  ASSERT_TRUE(save && cancel);
  EXPECT_FLOAT_EQ(save->max.x, frame.Max.x - 22);
  EXPECT_FLOAT_EQ(cancel->max.x, save->min.x - 8);
  EXPECT_FLOAT_EQ(save->min.y, cancel->min.y);
  EXPECT_NEAR(save->min.y, dividers[1]->min.y + 8 + 14, 1);
  EXPECT_NEAR(frame.Max.y, save->max.y + 14, 1);

  // A dialog with an accent stroke: its header divider takes the stroke, the
  // second keeps the default.
  TestDialog warn{"##delete"};
  warn.accent_stroke = Stroke{1, tint(p_.warn, 0.4f)};
  open({&warn});
  dividers.clear();
  for (const ItemRecord& r : ui_.log.items) {
    if (r.id == "dialog-divider") dividers.push_back(&r);
  }
  ASSERT_EQ(dividers.size(), 2u);
  EXPECT_EQ(dividers[0]->color, tint(p_.warn, 0.4f));
  EXPECT_FLOAT_EQ(dividers[0]->font_size, 1);
  EXPECT_EQ(dividers[1]->color, tint(p_.ink, p_.divider));
}

TEST_F(Modal, LongTitleIsCutWithTheWholeTitleAsTooltip) {
  TestDialog d{"##delete"};
  d.title = "Stop tracking A Very Long Session Name That Goes On And On Past The Edge";
  open({&d});
  const ImRect frame = frame_of(d);
  EXPECT_FLOAT_EQ(frame.GetWidth(), 480);
  const ItemRecord* title = nullptr;
  for (const ItemRecord& r : ui_.log.items) {
    if (r.text.rfind("Stop tracking", 0) == 0) title = &r;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_NE(title->text, d.title);
  EXPECT_EQ(title->text.substr(title->text.size() - 3), "\u2026");
  EXPECT_LE(title->max.x, frame.Max.x - 22);
  EXPECT_EQ(title->tooltip, d.title);
}

TEST_F(Modal, PrimaryButtonHoverTexts) {
  TestDialog d{"##rename"};
  open({&d});
  EXPECT_EQ(ui_.log.find("Save")->tooltip, "Saves the new name");
  d.ready = false;
  draw({&d});
  EXPECT_FALSE(ui_.log.find("Save")->enabled);
  EXPECT_EQ(ui_.log.find("Save")->tooltip, "Enter a name first");
  // Busy but ready: dimmed, and no reason to give.
  d.ready = true;
  d.busy = true;
  draw({&d});
  EXPECT_EQ(ui_.log.find("Save")->tooltip, "");
}

TEST(DialogState, ClosingResetsWhatTheTableSays) {
  App app;
  auto fill = [&] {
    app.new_session = NewSessionForm{true, "Ada", "Song", "/music/song", false};
    app.keep_or_split.keep_or_split_open = true;
    app.keep_or_split.found_project_files = {"/music/a.als"};
    app.keep_or_split.split_choice = 2;
    app.keep_or_split.subdirectory_name = "a";
    app.delete_history.delete_confirm_text = "Song";
    app.move_machine.machine_label = "Studio Mac";
    app.move_machine.wipe_old_key = true;
    app.start_new_key.new_identity_name = "Ada";
    app.restore_key.restore_backup_path = "/backup.json";
    app.rename.rename_text = "New name";
    app.audio_confirm.changed_audio_files = {"/music/a.wav"};
    app.audio_confirm.audio_file_checked = {true};
    app.audio_confirm.pending_take_description = "note";
    app.evidence_pack.selected_checkpoint = "entry";
    app.backup_key.backup_passphrase = SecretBuffer(std::string_view("correct horse"));
    app.backup_key.backup_passphrase_confirm = SecretBuffer(std::string_view("correct horse"));
    app.restore_key.restore_passphrase = SecretBuffer(std::string_view("battery"));
    app.storage_report.emplace();
    app.help.help_tab = 2;
    for (DialogKind k :
         {DialogKind::About, DialogKind::Help, DialogKind::DeleteHistory, DialogKind::MoveMachine,
          DialogKind::StartNewKey, DialogKind::BackupKey, DialogKind::RestoreKey,
          DialogKind::Rename, DialogKind::AudioConfirm, DialogKind::RemoveSession,
          DialogKind::StorageRetention, DialogKind::TrimCopies, DialogKind::EvidencePack}) {
      dialog_open_flag(app, k) = true;
    }
  };
  struct Row {
    DialogKind kind;
    std::function<bool(const App&)> reset;
  };
  const std::vector<Row> rows = {
      {DialogKind::About, [](const App& a) { return a.rename.rename_text == "New name"; }},
      {DialogKind::Help, [](const App& a) { return a.help.help_tab == 2; }},  // keeps its tab
      {DialogKind::NewSession,
       [](const App& a) {
         return a.new_session.credit_name.empty() && a.new_session.session_name.empty() &&
                !a.new_session.folder && !a.new_session.save_copies &&
                a.keep_or_split.found_project_files.size() == 1;
       }},
      {DialogKind::KeepOrSplit,
       [](const App& a) {
         return a.new_session.credit_name.empty() && !a.new_session.folder &&
                a.keep_or_split.found_project_files.empty() && a.keep_or_split.split_choice == 0 &&
                a.keep_or_split.subdirectory_name.empty();
       }},
      {DialogKind::DeleteHistory,
       [](const App& a) { return a.delete_history.delete_confirm_text.empty(); }},
      {DialogKind::MoveMachine,
       [](const App& a) {
         return a.move_machine.machine_label.empty() && !a.move_machine.wipe_old_key;
       }},
      {DialogKind::StartNewKey,
       [](const App& a) { return a.start_new_key.new_identity_name.empty(); }},
      {DialogKind::RestoreKey,
       [](const App& a) {
         return !a.restore_key.restore_backup_path && a.restore_key.restore_passphrase.empty() &&
                !a.backup_key.backup_passphrase.empty();
       }},
      {DialogKind::BackupKey,
       [](const App& a) {
         return a.backup_key.backup_passphrase.empty() &&
                a.backup_key.backup_passphrase_confirm.empty() &&
                !a.restore_key.restore_passphrase.empty();
       }},
      {DialogKind::StorageRetention, [](const App& a) { return !a.storage_report.has_value(); }},
      {DialogKind::Rename, [](const App& a) { return a.rename.rename_text.empty(); }},
      {DialogKind::AudioConfirm,
       [](const App& a) {
         return a.audio_confirm.changed_audio_files.empty() &&
                a.audio_confirm.audio_file_checked.empty() &&
                !a.audio_confirm.pending_take_description;
       }},
      {DialogKind::RemoveSession, [](const App& a) { return a.rename.rename_text == "New name"; }},
      {DialogKind::TrimCopies,
       [](const App& a) {
         return a.evidence_pack.selected_checkpoint.has_value() && a.storage_report.has_value();
       }},
      {DialogKind::EvidencePack, [](const App& a) { return !a.evidence_pack.selected_checkpoint; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    fill();
    close_dialog(app, row.kind);
    EXPECT_FALSE(dialog_open_flag(app, row.kind));
    EXPECT_TRUE(row.reset(app));
    // Only that dialog's flag is cleared.
    const DialogKind other =
        row.kind == DialogKind::Rename ? DialogKind::DeleteHistory : DialogKind::Rename;
    EXPECT_TRUE(dialog_open_flag(app, other));
  }
}

TEST(DialogState, JobLaunchClosesClearsAndStartsIntoTheSlot) {
  App app;
  app.rename.rename_open = true;
  app.status = StatusLine{"old", true, std::nullopt};
  int started = 0;
  launch_dialog_job(app, app.rename.rename_open, {false, true, std::uint8_t{7}}, [&](App& a) {
    // The dialog is closed and the status cleared before the job starts.
    EXPECT_FALSE(a.rename.rename_open);
    EXPECT_FALSE(a.status.has_value());
    EXPECT_EQ(a.job_kind, 7);
    ++started;
    start_job(a.job_slot, JobResultKind::ProjectRenamed,
              [](JobSender tx) { tx.send(JobResult::ProjectRenamed{std::string("New")}); });
  });
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(app.rename.rename_open);
  EXPECT_TRUE(app.status_from_session_job);
  EXPECT_EQ(app.job_kind, 7);
  EXPECT_TRUE(app.job_slot.holds_job());  // busy from now on

  // A dialog that stays open while its job runs, with the outcome flag off;
  // a wizard dialog that leaves the job kind and the flag alone.
  app.remove_session.remove_session_open = true;
  app.job_kind = kNoJob;
  launch_dialog_job(app, app.remove_session.remove_session_open, {true, false, std::uint8_t{14}},
                    [](App&) {});
  EXPECT_TRUE(app.remove_session.remove_session_open);
  EXPECT_FALSE(app.status_from_session_job);
  EXPECT_EQ(app.job_kind, 14);
  app.job_kind = 3;
  app.new_session.open = true;
  launch_dialog_job(app, app.new_session.open, {}, [](App&) {});
  EXPECT_FALSE(app.new_session.open);
  EXPECT_EQ(app.job_kind, 3);
  EXPECT_FALSE(app.status_from_session_job);
  EXPECT_TRUE(wait_for_jobs(std::chrono::seconds(10))) << "the rename job did not finish";
}

}  // namespace
}  // namespace kestrove::gui
