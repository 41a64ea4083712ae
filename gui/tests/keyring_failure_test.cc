// A keyring that can't be read, through the program's frame: a locked keyring
// whose unlock prompt was dismissed says nothing about whether the session's
// key is there. The header's key chip calls the key unknown and shows the
// keyring's answer on hover; "Start a new key" fails with that answer and
// records nothing; once the keyring answers again the key is found.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/create_app.h"
#include "app/frame.h"
#include "core/key_store.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "session_world.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::Headless;
using testing::SessionWorld;

constexpr std::string_view kLocked = "the unlock prompt was dismissed";

class KeyringFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateAppOptions options;
    options.load_fonts = false;
    options.settings_folder_override = std::optional<std::filesystem::path>();
    app_ = create_app(options);
  }
  void TearDown() override {
    EXPECT_TRUE(wait_for_jobs(10s)) << "background work still running";
    app_.reset();
  }

  void run() {
    ui_.frame([&] { update_app_frame(*app_); });
  }
  void run_until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(ui_.frames_until([&] { run(); }, done, what, 20s));
  }
  bool idle() const {
    return !app_->job_slot.holds_job() && !app_->key_check_receiver &&
           !app_->session_loader.loading() && app_->loaded_session_folder.has_value();
  }
  const ItemRecord* find(std::string_view kind, std::string_view text) const {
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == kind && r.text == text) return &r;
    }
    return nullptr;
  }

  Headless ui_;
  SessionWorld world_;
  std::unique_ptr<App> app_;
};

TEST_F(KeyringFailure, ALockedKeyringLeavesTheKeyUnknownAndStartsNoNewKey) {
  const auto folder = world_.session("Song", std::string("Song"));
  const ProjectState before = world_.load(folder);
  world_.keys.inject_failure(FakeCredentialStore::Op::Read,
                             CredentialError::no_storage_access(std::string(kLocked)));
  const std::string failure = std::string(kLoadContext) +
                              ": Couldn't access platform storage: " + std::string(kLocked) + ": " +
                              std::string(kLocked);

  app_->page = Page::session(folder.string());
  run_until([&] { return idle(); }, "the session to load, its key check and verification");
  run();
  EXPECT_EQ(find("label", "Key missing"), nullptr);
  EXPECT_EQ(find("label", "Key on this machine \u00b7"), nullptr);
  const ItemRecord* unknown = find("label", "Key unknown");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->color, app_->palette.warn);
  EXPECT_EQ(unknown->tooltip, failure);
  EXPECT_NE(ui_.log.find("icon:Warning"), nullptr);
  // Nothing says the key is gone, so no restore is offered either.
  EXPECT_EQ(find("button", "Restore from backup"), nullptr);

  // "I lost my key" anyway: the job fails with the keyring's answer.
  app_->start_new_key.start_new_key_open = true;
  app_->start_new_key.new_identity_name = "Bea";
  run();
  run();
  const ItemRecord* start = find("button", "Start a new key");
  ASSERT_NE(start, nullptr);
  ui_.click(*start, [&] { run(); });
  run_until([&] { return !app_->job_slot.holds_job() && app_->status.has_value(); },
            "the new key job's outcome");
  EXPECT_FALSE(app_->status->success);
  EXPECT_EQ(app_->status->message, failure);
  const ProjectState after = world_.load(folder);
  EXPECT_EQ(after.manifest, before.manifest);
  EXPECT_TRUE(after.ledger.entries.empty());
  EXPECT_EQ(world_.keys.calls(FakeCredentialStore::Op::Write), 1);  // the session's first key

  // The keyring unlocked: the next check finds the key.
  world_.keys.inject_failure(FakeCredentialStore::Op::Read, std::nullopt);
  app_->loaded_session_folder.reset();
  run_until([&] { return idle(); }, "the session to load again");
  run();
  EXPECT_NE(find("label", "Key on this machine \u00b7"), nullptr);
  EXPECT_EQ(find("label", "Key unknown"), nullptr);
}

}  // namespace
}  // namespace kestrove::gui
