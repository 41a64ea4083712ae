// The overview's found folders in the real program, on an X server and a
// keyring of the test's own, driven with xdotool and watched through the
// program's item log, and judged by the files on disk afterwards: a session
// whose folder was renamed is taken off the list with "Remove this session";
// found again beside a tracked one, "Start signing" brings it back with its
// history as it was. Beside it, a folder whose pointer names a history this
// store doesn't hold and one whose pointer can't be read: "Start signing"
// says why at once and changes nothing. With QC_SCREENSHOT_DIR set, the steps
// are also written there as PNG files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/ledger.h"
#include "core/registry.h"
#include "job_test_util.h"
#include "listed_sessions.h"
#include "program_driver.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;
namespace fs = std::filesystem;

constexpr float kSidebarRight = 236;

class FoundFoldersWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY, OWN_KEYRING)";
    }
    // The test writes its sessions into the program's store.
    ::setenv("KESTROVE_HOME", program.store().c_str(), 1);
  }

  fs::path studio() const { return program.dir() / "studio"; }

  // A folder of the studio holding a project file, and `pointer` as its
  // pointer file.
  fs::path linked_folder(const std::string& name, const std::string& pointer) const {
    const fs::path folder = studio() / name;
    fs::create_directories(folder);
    testing::write_text(folder / "song.rpp", "<REAPER_PROJECT>");
    testing::write_text(folder / ".kestrove", pointer);
    return folder;
  }

  static bool sidebar_row(const std::vector<LoggedItem>& items, const fs::path& folder) {
    for (const LoggedItem& i : items) {
      if (i.kind == "row" && i.id == "session-row" && i.text == folder.string() &&
          i.min_x < kSidebarRight) {
        return true;
      }
    }
    return false;
  }
  // The found folder named `name` in the overview's card.
  static std::optional<LoggedItem> found_row(const std::vector<LoggedItem>& items,
                                             const std::string& name) {
    for (const LoggedItem& i : items) {
      if (i.kind == "label" && i.text == name && i.min_x > kSidebarRight) return i;
    }
    return std::nullopt;
  }
  // The banner's failure, which starts with `start` (the whole of a long
  // one is its hover text).
  static bool banner_says(const std::vector<LoggedItem>& items, const std::string& start) {
    for (const LoggedItem& i : items) {
      if (i.kind == "label" && (i.text.starts_with(start) || i.tooltip.starts_with(start))) {
        return true;
      }
    }
    return false;
  }

  // The overview, through the header's tile, with its found folders.
  ::testing::AssertionResult show_overview() {
    if (auto r = program.click_any("overview"); !r) return r;
    return program.wait_for_item("button", "Start signing");
  }

  // "Start signing" on the row of the found folder `name`.
  ::testing::AssertionResult start_signing(const std::string& name) {
    const std::vector<LoggedItem> items = program.settled_items();
    const auto row = found_row(items, name);
    if (!row) return ::testing::AssertionFailure() << "no found folder " << name;
    std::optional<LoggedItem> nearest;
    float best = std::numeric_limits<float>::max();
    for (const LoggedItem& i : items) {
      if (i.kind != "button" || i.text != "Start signing") continue;
      const float d = std::abs(i.center_y() - row->center_y());
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
    if (!nearest) return ::testing::AssertionFailure() << "no \"Start signing\" for " << name;
    return program.click_at(nearest->center_x(), nearest->center_y());
  }

  std::string registry_text() const {
    return testing::read_text(program.store() / "registry.json");
  }

  ProgramDriver program;
};

TEST_F(FoundFoldersWindow, StartSigningBringsARemovedSessionBackAndSaysWhyItCant) {
  testing::make_listed_session(studio() / "Tracked", "Tracked", 2, "Reaper");
  const auto harbour = testing::make_listed_session(studio() / "Harbour", "Harbour", 3, "Reaper");
  // The folder is renamed: the list still names the old one.
  const fs::path moved = studio() / "Harbour moved";
  fs::rename(harbour.folder, moved);
  testing::write_text(moved / "Harbour.rpp", "<REAPER_PROJECT>");
  const std::string ledger_before = testing::read_text(harbour.paths.ledger_file);
  const fs::path lost = linked_folder(
      "Lost",
      "{\"schema_version\": \"0.2\", \"work_id\": \"0c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5\", "
      "\"warning\": \"\"}");
  const fs::path scrambled = linked_folder("Scrambled", "not a pointer");

  ASSERT_TRUE(program.start("tape-room"));

  // Taken off the list from its page, which can't find its folder.
  ASSERT_TRUE(
      program.wait_for([&](const auto& items) { return sidebar_row(items, harbour.folder); },
                       "Harbour's row in the sidebar"));
  for (const LoggedItem& i : program.settled_items()) {
    if (i.kind == "row" && i.text == harbour.folder.string() && i.min_x < kSidebarRight) {
      ASSERT_TRUE(program.click_at(i.center_x(), i.center_y()));
      break;
    }
  }
  ASSERT_TRUE(program.wait_for_item("button", "Remove this session"));
  ASSERT_TRUE(program.click("button", "Remove this session"));
  ASSERT_TRUE(program.wait_for_item("button", "Remove"));
  ASSERT_TRUE(program.click("button", "Remove"));
  ASSERT_TRUE(program.wait_for_item("label", "Session removed from your list."));
  EXPECT_EQ(registry_text().find(harbour.work_id), std::string::npos);

  // Found again beside the tracked session, renamed.
  ASSERT_TRUE(show_overview());
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        return found_row(items, "Harbour moved") && found_row(items, "Lost") &&
               found_row(items, "Scrambled");
      },
      "the three found folders"));
  program.screenshot("found-folders-removed-session");

  ASSERT_TRUE(start_signing("Harbour moved"));
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        return ProgramDriver::find(items, "label", "Project opened.").has_value() &&
               sidebar_row(items, moved);
      },
      "the session opened, listed at its new folder"));
  EXPECT_FALSE(program.find("label", "Start signing a session").has_value());
  program.screenshot("found-folders-session-back");
  // Listed again, at its new folder, its history untouched.
  const Registry registry = load_registry(program.store() / "registry.json").value();
  ASSERT_EQ(registry.projects.size(), 2u);
  EXPECT_EQ(registry.projects[1].work_id, harbour.work_id);
  EXPECT_EQ(registry.projects[1].project_path, moved.string());
  EXPECT_EQ(registry.projects[1].title, "Harbour");
  EXPECT_EQ(testing::read_text(harbour.paths.ledger_file), ledger_before);
  EXPECT_EQ(read_ledger(harbour.paths.ledger_file).value().entries.size(), 3u);

  // A pointer to a history this store doesn't hold, and one that can't be
  // read: each says why, and the list and the folder stay as they were.
  const std::string registry_before = registry_text();
  const struct {
    fs::path folder;
    std::string says;
  } refused[] = {
      {lost, (lost / ".kestrove").string() + " points to kestrove history at " +
                 (program.store() / "projects" / "0c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5").string()},
      {scrambled, "pointer file " + (scrambled / ".kestrove").string() +
                      " is malformed (if it was hand-edited, that's likely why): "},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.folder.filename().string());
    ASSERT_TRUE(show_overview());
    ASSERT_TRUE(program.wait_for(
        [](const auto& items) {
          return !found_row(items, "Harbour moved") && found_row(items, "Lost");
        },
        "the found folders without the session brought back"));
    ASSERT_TRUE(start_signing(r.folder.filename().string()));
    ASSERT_TRUE(program.wait_for([&](const auto& items) { return banner_says(items, r.says); },
                                 "the banner to say why"));
    EXPECT_FALSE(program.find("label", "Start signing a session").has_value());
    EXPECT_EQ(registry_text(), registry_before);
    EXPECT_FALSE(fs::exists(program.store() / "projects" / "0c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5"));
    program.screenshot("found-folders-refused-" + r.folder.filename().string());
  }
  EXPECT_EQ(testing::read_text(scrambled / ".kestrove"), "not a pointer");
}

}  // namespace
}  // namespace kestrove::gui
