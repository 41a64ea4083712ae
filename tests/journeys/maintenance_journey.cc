// Journey 8, looking after a session: it is renamed; its storage policy set
// to remove copies older than 0 days but keep the latest version of each
// file, after which the older copy of the project file is trimmed; and its
// history deleted. After each step the store and the sidebar show the
// change.

#include "journey.h"

#include <algorithm>

namespace kestrove::journeys {
namespace {

// Returns the names in a directory, sorted because directory iteration has no fixed order and the
// callers compare whole lists. The error code makes a directory that cannot be opened yield an
// empty list instead of an exception.
std::vector<std::string> objects(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The steps build on one another: two takes of differing project files leave two stored copies,
// the policy and trim bring that to one, and the deletion removes the store. The helpers' fatal
// failures return only from the helper, so each call is wrapped to stop the test there as well.
TEST_F(Journey, RenameTrimAndDeleteShowInTheStoreAndTheSidebar) {
  const fs::path folder = program.dir() / "Night Drive";
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(new_session(folder, "Ada Lovelace"));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Rough layout"));
  // Taken before the project file is overwritten below, since this digest can't be recomputed from
  // the folder afterwards.
  const std::string first_version = sha256sum(folder / "Night Drive.rpp");
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n  <TRACK vox>\n");
  ASSERT_NO_FATAL_FAILURE(sign_take(2, "Vocal comp"));
  const std::string second_version = sha256sum(folder / "Night Drive.rpp");
  // Paths and contributor id are kept from here because the last checks need them once the store
  // is gone.
  const ProjectPaths paths = state(folder).paths;
  const std::string contributor = state(folder).manifest.contributors.at(0).contributor_id;
  // Stored copies are named by their SHA-256. Which digest sorts first depends on the contents, so
  // min and max put the expected pair in the order objects() returns.
  ASSERT_EQ(objects(paths.objects_dir),
            (std::vector<std::string>{std::min(first_version, second_version),
                                      std::max(first_version, second_version)}));

  // Rename.
  ASSERT_TRUE(program.click("icon_button", "rename-session"));
  ASSERT_TRUE(program.wait_for_any("Rename this session"));
  ASSERT_TRUE(program.click_any("rename-field"));
  // Selects the present name so that the typed one replaces it.
  ASSERT_TRUE(program.key_alone("ctrl+a"));
  ASSERT_TRUE(program.type("Night Drive (final mix)"));
  shot("rename");
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        const auto row = sidebar_row(items, folder);
        for (const LoggedItem& i : items) {
          // The bound on max_x restricts the match to the sidebar, so the same title shown on the
          // session page doesn't count.
          if (row && i.kind == "label" && i.text == "Night Drive (final mix)" && i.max_x < 240) {
            return true;
          }
        }
        return false;
      },
      "the new name in the sidebar"));
  ASSERT_TRUE(wait_for_session_page(folder));
  shot("renamed");
  EXPECT_EQ(state(folder).manifest.title, "Night Drive (final mix)");

  // The storage policy: copies older than 0 days go, the latest version of
  // each file stays.
  ASSERT_TRUE(program.reveal("Storage & retention"));
  ASSERT_TRUE(program.click("button", "Storage & retention"));
  ASSERT_TRUE(program.wait_for_any("purge-days"));
  ASSERT_TRUE(program.click_any("purge-days"));
  // Zero days lets copies made moments ago qualify by age. Keeping one version then spares the
  // second take's copy, leaving just the first to trim.
  ASSERT_TRUE(program.type("0"));
  ASSERT_TRUE(program.click_any("keep-latest"));
  ASSERT_TRUE(program.type("1"));
  shot("storage-policy");
  ASSERT_TRUE(program.click("button", "Save changes"));
  ASSERT_TRUE(program.wait_gone_any("Manage saved files"));
  // Polls the file on disk as well as the dialog; while it can't be read, read_file gives an empty
  // string and the wait goes on.
  ASSERT_TRUE(eventually(
      [&] {
        const std::string config = read_file(paths.config_file);
        return config.find("\"purge_blobs_older_than_days\": 0") != std::string::npos &&
               config.find("\"always_keep_latest_versions\": 1") != std::string::npos;
      },
      "the policy in the session's config.json"));

  // Trimming: the older copy of the project file is the one eligible.
  ASSERT_TRUE(wait_for_session_page(folder));
  ASSERT_TRUE(program.reveal("Storage & retention"));
  ASSERT_TRUE(program.click("button", "Storage & retention"));
  ASSERT_TRUE(program.wait_for_any("review-copies"));
  shot("one-eligible-copy");
  ASSERT_TRUE(program.click_any("review-copies"));
  ASSERT_TRUE(program.wait_for_any("Remove these copies"));
  shot("trim-copies");
  ASSERT_TRUE(program.click("button", "Remove these copies"));
  ASSERT_TRUE(
      eventually([&] { return objects(paths.objects_dir).size() == 1; }, "the older copy to go"));
  // The wait above only counts copies; this shows that the survivor is the newer version.
  EXPECT_EQ(objects(paths.objects_dir), (std::vector<std::string>{second_version}));
  ASSERT_TRUE(program.wait_gone_any("Remove these copies"));
  shot("trimmed");
  // Trimming leaves the signed history whole.
  const Outcome check = openssl_check(paths);
  // The script is given the ledger and manifest but not the objects directory, so the removed copy
  // plays no part in its result.
  EXPECT_EQ(check.status, 0) << check.output;

  // Delete the history.
  if (program.find_any("Manage saved files")) {
    // Pressed only if the storage dialog is still open, as the deletion starts from the session
    // page.
    ASSERT_TRUE(program.key("Escape"));
  }
  ASSERT_TRUE(program.wait_gone_any("Manage saved files"));
  ASSERT_TRUE(program.click("button", "STOP TRACKING"));
  ASSERT_TRUE(program.wait_for_any("Stop tracking Night Drive (final mix)"));
  ASSERT_TRUE(program.click_any("delete-confirm-field"));
  ASSERT_TRUE(program.type("DELETE"));
  ASSERT_TRUE(program.wait_enabled("Delete the history"));
  shot("delete-history");
  ASSERT_TRUE(program.click("button", "Delete the history"));
  // sidebar_rows counts session rows anywhere in the window, so zero also rules out one outside
  // the sidebar.
  ASSERT_TRUE(program.wait_for([](const auto& items) { return sidebar_rows(items) == 0; },
                               "the sidebar to be empty"));
  ASSERT_TRUE(program.wait_for_item("label", "Nothing signed yet."));
  ASSERT_TRUE(program.wait_for_item("label", "Project deleted."));
  shot("history-deleted");
  EXPECT_FALSE(fs::exists(paths.store_dir));
  EXPECT_FALSE(fs::exists(folder / ".kestrove"));
  EXPECT_TRUE(fs::exists(folder / "Night Drive.rpp"));  // the user's files stay
  // The registry must no longer mention the store's directory name; a registry file that is absent
  // reads as empty and passes too.
  EXPECT_EQ(read_file(program.store() / "registry.json").find(paths.store_dir.filename().string()),
            std::string::npos);
  // Empty output means the keyring holds no secret for this contributor, so the signing key went
  // with the history.
  EXPECT_TRUE(capture_output("secret-tool lookup service kestrove-core account " +
                             quoted(contributor) + " 2>/dev/null")
                  .empty());
}

}  // namespace
}  // namespace kestrove::journeys
