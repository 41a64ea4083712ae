// The session page's dialogs belong to the session they were opened on, in
// the whole window under the headless toolkit. A job can move the page while
// one is open (deleting the session goes to the list, creating or opening
// another shows that one): the dialog then closes with its resets, and
// nothing it held reaches the next session.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app_world.h"
#include "core/project_state.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
namespace fs = std::filesystem;

struct DialogCase {
  const char* name;
  const char* title;  // the dialog's title as shown
  // Opens the dialog on the current session, as its button does, with its
  // inputs filled so that Enter would confirm it where Enter does.
  std::function<void(App&, const fs::path&)> open;
  // Whether the dialog is open, and whether its inputs are as closing left
  // them.
  std::function<bool(const App&)> is_open;
  std::function<bool(const App&)> reset;
};

const DialogCase kDialogs[] = {
    {"Rename", "Rename this session",
     [](App& a, const fs::path&) {
       a.rename.rename_open = true;
       a.rename.rename_text = "Alpha";
     },
     [](const App& a) { return a.rename.rename_open; },
     [](const App& a) { return a.rename.rename_text.empty(); }},
    {"DeleteHistory", "Stop tracking Alpha",
     [](App& a, const fs::path&) {
       a.delete_history.delete_history_open = true;
       a.delete_history.delete_confirm_text = "DELETE";
     },
     [](const App& a) { return a.delete_history.delete_history_open; },
     [](const App& a) { return a.delete_history.delete_confirm_text.empty(); }},
    {"IncludeAudio", "Include this audio too?",
     [](App& a, const fs::path& folder) {
       a.audio_confirm.audio_confirm_open = true;
       a.audio_confirm.changed_audio_files = {folder / "mix.wav"};
       a.audio_confirm.audio_file_checked = {true};
       a.audio_confirm.pending_take_description = "Alpha's take";
     },
     [](const App& a) { return a.audio_confirm.audio_confirm_open; },
     [](const App& a) {
       return a.audio_confirm.changed_audio_files.empty() &&
              a.audio_confirm.audio_file_checked.empty() &&
              !a.audio_confirm.pending_take_description;
     }},
    {"RemoveSession", "Remove this session",
     [](App& a, const fs::path&) { a.remove_session.remove_session_open = true; },
     [](const App& a) { return a.remove_session.remove_session_open; },
     [](const App&) { return true; }},
    {"AcceptLedgerEnd", "Accept where this history now ends?",
     [](App& a, const fs::path&) { a.session_page.accept_ledger_end_open = true; },
     [](const App& a) { return a.session_page.accept_ledger_end_open; },
     [](const App&) { return true; }},
};

// How the page leaves the session the dialog was opened on.
enum class Leave {
  ToAnotherSession,   // a created or opened session shows at once
  ThroughTheListPage  // the session was deleted; the user then opens another
};

void PrintTo(const DialogCase& d, std::ostream* os) { *os << d.name; }
void PrintTo(Leave leave, std::ostream* os) {
  *os << (leave == Leave::ToAnotherSession ? "to another session" : "through the list page");
}

class SessionDialogsFollow : public AppWorld,
                             public ::testing::WithParamInterface<std::tuple<DialogCase, Leave>> {
 protected:
  void SetUp() override {
    AppWorld::SetUp();
    alpha = world.folder("Alpha");
    beta = world.folder("Beta");
    for (const fs::path& f : {alpha, beta}) testing::write_text(f / "Song.rpp", "<PROJECT>");
    testing::write_text(alpha / "mix.wav", "RIFF");
    world.make_session(alpha, "Alpha");
    world.make_session(beta, "Beta");
    settle();
  }
  void show(const fs::path& folder) {
    app().page = Page::session(folder.string());
    run_until([&] { return app().loaded_session_folder == folder.string(); }, "the session");
    settle();
  }
  bool title_shown(const char* title) const { return item("label", title) != nullptr; }

  fs::path alpha;
  fs::path beta;
};

TEST_P(SessionDialogsFollow, ADialogClosesWhenItsSessionGivesWay) {
  const DialogCase& d = std::get<0>(GetParam());
  const Leave leave = std::get<1>(GetParam());
  show(alpha);
  d.open(app(), alpha);
  run();
  run();
  ASSERT_TRUE(title_shown(d.title)) << d.name << " did not open";

  if (leave == Leave::ThroughTheListPage) {
    app().page = Page::all_sessions();
    run();
    run();
    EXPECT_FALSE(d.is_open(app())) << d.name << " stayed open off its page";
  }
  show(beta);
  EXPECT_FALSE(d.is_open(app())) << d.name << " stayed open over another session";
  EXPECT_TRUE(d.reset(app())) << d.name << " kept its inputs";
  EXPECT_FALSE(title_shown(d.title)) << d.name << " shows over Beta";

  // Enter on Beta's page confirms nothing that was meant for Alpha.
  tap(ImGuiKey_Enter);
  settle();
  const ProjectState b = load_project_state(beta).value();
  EXPECT_EQ(b.manifest.title, std::optional<std::string>("Beta"));
  EXPECT_TRUE(b.ledger.entries.empty());
  EXPECT_TRUE(fs::exists(b.paths.store_dir));
  EXPECT_EQ(load_project_state(alpha).value().manifest.title, std::optional<std::string>("Alpha"));
  EXPECT_EQ(world.registry().projects.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(SessionPageDialogs, SessionDialogsFollow,
                         ::testing::Combine(::testing::ValuesIn(kDialogs),
                                            ::testing::Values(Leave::ToAnotherSession,
                                                              Leave::ThroughTheListPage)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Leave::ToAnotherSession
                                       ? "ToAnotherSession"
                                       : "ThroughTheListPage");
                         });

}  // namespace
}  // namespace kestrove::gui
