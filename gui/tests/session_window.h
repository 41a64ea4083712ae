#pragma once
// A window test over one session: "Night Drive", made in the program's
// folder with its project file and a Bounces folder, full copies kept, its
// signing key in the test's own keyring (and taken out again at the end).
// Needs an X server and a keyring of the test's own (OWN_DISPLAY,
// OWN_KEYRING); skips without them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/key_store.h"
#include "core/project_init.h"
#include "core/project_state.h"
#include "program_driver.h"

namespace kestrove::gui::testing {

class SessionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY, OWN_KEYRING)";
    }
    ::setenv("KESTROVE_HOME", program.store().c_str(), 1);
    folder = program.dir() / "Night Drive";
    fs::create_directories(folder / "Bounces");
    write_settled_file(folder / "Night Drive.rpp", "<REAPER_PROJECT>");
    std::ostringstream warnings;
    InitOptions options;
    options.warnings = &warnings;
    auto made = init_project(folder, "Ada", std::string("Night Drive"), true, options);
    ASSERT_TRUE(made.ok()) << made.error().display();
    contributor = state().manifest.contributors.at(0).contributor_id;
  }
  void TearDown() override {
    if (!contributor.empty()) (void)delete_private_key(contributor);
  }

  ProjectState state() const {
    auto s = load_project_state(folder);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
    return s.ok() ? std::move(s).value() : ProjectState{};
  }

  // Starts the program and opens the session from the sidebar.
  void open_session() {
    ASSERT_TRUE(program.start("tape-room"));
    auto row = [&](const LoggedItem& i) {
      return i.kind == "row" && i.id == "session-row" && i.text == folder.string();
    };
    ASSERT_TRUE(program.wait_for(
        [&](const auto& items) { return std::any_of(items.begin(), items.end(), row); },
        "the session's row in the sidebar"));
    for (const LoggedItem& i : program.items()) {
      if (row(i)) {
        ASSERT_TRUE(program.click_at(i.center_x(), i.center_y()));
        break;
      }
    }
  }

  ProgramDriver program;
  fs::path folder;
  std::string contributor;
};

}  // namespace kestrove::gui::testing
