// The session page's own dialogs through the program's frame, with real jobs
// against a store in a temporary folder: renaming, deleting the history,
// removing a session whose folder moved, signing a take with changed audio,
// accepting where a cut-short ledger now ends, and starting a new key while
// the keyring can't be read. Each is checked on disk and on screen.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "app/create_app.h"
#include "app/frame.h"
#include "core/chain_verify.h"
#include "core/key_store.h"
#include "core/registry.h"
#include "core/store_paths.h"
#include "harness.h"
#include "jobs/job_protocol.h"
#include "jobs/job_tracker.h"
#include "session_world.h"
#include "views/session/session_header.h"
#include "views/session/sign_take_panel.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::file_text;
using testing::Headless;
using testing::put_file;
using testing::SessionWorld;
using testing::Step;

class SessionDialogs : public ::testing::Test {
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
           !app_->session_loader.loading() && app_->registered_sessions.sessions() != nullptr;
  }
  // Opens the session page and waits for the load, key check and verdict.
  void open(const std::filesystem::path& folder) {
    folder_ = folder.string();
    app_->page = Page::session(folder_);
    run_until([&] { return app_->loaded_session_folder == folder_ && idle(); },
              "the session to load and verify");
    run();
  }
  void settle(const char* what) {
    run_until([&] { return idle() && app_->loaded_session_folder.has_value(); }, what);
    run();
  }

  const ItemRecord* find(std::string_view kind, std::string_view text) const {
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == kind && r.text == text) return &r;
    }
    return nullptr;
  }
  void click(const ItemRecord& target) {
    ui_.click(target, [&] { run(); });
    ui_.mouse_to(2, 2);
  }
  void click_button(std::string_view text) {
    const ItemRecord* r = find("button", text);
    ASSERT_NE(r, nullptr) << "no button " << text;
    click(*r);
  }
  void press_enter() {
    ui_.tap(ImGuiKey_Enter, [&] { update_app_frame(*app_); });
  }
  void press_escape() {
    ui_.tap(ImGuiKey_Escape, [&] { update_app_frame(*app_); });
  }

  Headless ui_;
  SessionWorld world_;
  std::unique_ptr<App> app_;
  std::string folder_;
};

TEST_F(SessionDialogs, RenameWritesTheTrimmedNameAndTheHeaderShowsIt) {
  const auto folder = world_.session("Song", std::string("Song"));
  open(folder);
  click(*ui_.log.find("rename-session"));
  ASSERT_TRUE(app_->rename.rename_open);
  run();
  EXPECT_NE(find("label", "Rename this session"), nullptr);
  const ItemRecord* field = ui_.log.find("rename-field");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text, "Song");

  // Typing reaches the App's text.
  app_->rename.rename_text.clear();
  click(*field);
  for (char c : std::string("Abc")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
  run();
  run();
  EXPECT_EQ(app_->rename.rename_text, "Abc");
  click(*find("label", "Rename this session"));  // away from the field

  // Blank: Save is off, says why, and Enter does nothing.
  app_->rename.rename_text = "   ";
  run();
  const ItemRecord* save = find("button", "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->enabled);
  EXPECT_EQ(save->tooltip, "Enter a name first");
  press_enter();
  EXPECT_TRUE(app_->rename.rename_open);
  EXPECT_FALSE(app_->job_slot.holds_job());

  // Cancel forgets what was typed; the next opening shows the name again.
  app_->rename.rename_text = "Half typed";
  run();
  click_button("Cancel");
  EXPECT_FALSE(app_->rename.rename_open);
  EXPECT_EQ(app_->rename.rename_text, "");
  click(*ui_.log.find("rename-session"));
  EXPECT_EQ(app_->rename.rename_text, "Song");

  app_->rename.rename_text = "  New Mix  ";
  app_->status = StatusLine{"earlier", true, std::nullopt};
  run();
  EXPECT_EQ(find("button", "Save")->tooltip, "");
  press_enter();
  EXPECT_FALSE(app_->rename.rename_open);
  settle("the rename and the reload after it");
  EXPECT_EQ(world_.load(folder).manifest.title, "New Mix");
  const Registry registry = load_registry(world_.store() / "registry.json").value();
  ASSERT_EQ(registry.projects.size(), 1u);
  EXPECT_EQ(registry.projects[0].title, "New Mix");
  EXPECT_NE(find("label", "New Mix"), nullptr);
  // The reload's clean verdict leaves the rename's outcome on the notice.
  EXPECT_TRUE(world_.load(folder).config.verification_history.last_verified_at.has_value());
  EXPECT_NE(find("card", "Renamed to \u201cNew Mix\u201d."), nullptr);
  EXPECT_EQ(app_->finished_job_kind, job_kind_byte(JobKind::Rename));
  EXPECT_EQ(find("label", "Nothing was edited or removed after the fact."), nullptr);
}

TEST_F(SessionDialogs, DeleteHistoryNeedsTheTypedWordThenRemovesEverything) {
  const auto folder = world_.session("Song", std::string("Song"));
  world_.takes(folder, 1);
  const ProjectState before = world_.load(folder);
  open(folder);
  click_button(kStopTracking);
  ASSERT_TRUE(app_->delete_history.delete_history_open);
  run();
  EXPECT_NE(find("label", "Stop tracking Song"), nullptr);
  EXPECT_NE(find("label",
                 "This deletes 1 signed take and the whole chain behind them. Your audio and "
                 "project files are not touched \u2014 but the proof of when you made them is "
                 "gone for good, and it can't be rebuilt after the fact."),
            nullptr);
  for (const char* typed : {"delete", "Delete", "DELETE!", "DELET"}) {
    app_->delete_history.delete_confirm_text = typed;
    run();
    EXPECT_FALSE(find("button", "Delete the history")->enabled) << typed;
    press_enter();
    EXPECT_TRUE(app_->delete_history.delete_history_open) << typed;
  }
  // "Keep it" empties the field.
  click_button("Keep it");
  EXPECT_FALSE(app_->delete_history.delete_history_open);
  EXPECT_EQ(app_->delete_history.delete_confirm_text, "");
  click_button(kStopTracking);
  app_->delete_history.delete_confirm_text = " DELETE ";
  run();
  EXPECT_TRUE(find("button", "Delete the history")->enabled);
  press_enter();
  EXPECT_FALSE(app_->delete_history.delete_history_open);
  EXPECT_EQ(app_->delete_history.delete_confirm_text, "");
  run_until([&] { return app_->page == Page::all_sessions() && !app_->job_slot.holds_job(); },
            "the deletion");
  EXPECT_EQ(app_->status->message, "Project deleted.");
  EXPECT_FALSE(std::filesystem::exists(before.paths.store_dir));
  EXPECT_FALSE(std::filesystem::exists(folder / ".kestrove"));
  EXPECT_TRUE(std::filesystem::exists(folder / "Song.rpp"));
  EXPECT_FALSE(world_.stored_key(before.manifest.contributors[0].contributor_id));
}

TEST_F(SessionDialogs, RemoveAMovedSessionFromTheListKeepsItsHistory) {
  const auto folder = world_.session("Song", std::string("Song"));
  const ProjectState before = world_.load(folder);
  std::filesystem::rename(folder, world_.dir() / "Moved");
  open(folder);
  ASSERT_NE(find("card", "Can't find this session's folder."), nullptr);
  click_button("Remove this session");
  ASSERT_TRUE(app_->remove_session.remove_session_open);
  run();
  EXPECT_NE(find("label", "Remove this session"), nullptr);
  ASSERT_TRUE(find("button", "Remove")->enabled);
  press_enter();  // does nothing here
  EXPECT_FALSE(app_->job_slot.holds_job());
  app_->status = StatusLine{"earlier", true, std::nullopt};
  click_button("Remove");
  // Open and busy until the result arrives.
  EXPECT_TRUE(app_->remove_session.remove_session_open);
  EXPECT_TRUE(app_->job_slot.holds_job());
  EXPECT_FALSE(app_->status.has_value());
  EXPECT_FALSE(app_->status_from_session_job);
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::RemoveFromList));
  run_until([&] { return app_->page == Page::all_sessions(); }, "the removal");
  EXPECT_FALSE(app_->remove_session.remove_session_open);
  EXPECT_EQ(app_->status->message, "Session removed from your list.");
  EXPECT_TRUE(load_registry(world_.store() / "registry.json").value().projects.empty());
  EXPECT_TRUE(std::filesystem::exists(before.paths.ledger_file));

  // Not in the list: the dialog can't remove anything.
  app_->page = Page::session(folder.string());
  app_->remove_session.remove_session_open = true;
  run_until(
      [&] {
        const auto* rows = app_->registered_sessions.sessions();
        return rows != nullptr && rows->empty() && find("button", "Remove") != nullptr;
      },
      "the registry as changed, and the dialog");
  run();  // drawn from the registry as read now
  EXPECT_FALSE(find("button", "Remove")->enabled);
  click_button("Cancel");
  EXPECT_FALSE(app_->remove_session.remove_session_open);
}

TEST_F(SessionDialogs, ChangedAudioIsAskedAboutThenSignedWithTheTake) {
  const auto folder = world_.session("Song", std::string("Song"));
  put_file(folder / "Bounces" / "mix.wav", "RIFF....WAVE");
  open(folder);
  app_->session_page.take_description = "  vocal comp  ";
  run();
  click(*ui_.log.find("sign-this-take"));
  // The dialog, no job yet; the field keeps its text until the take is signed.
  EXPECT_TRUE(app_->audio_confirm.audio_confirm_open);
  EXPECT_FALSE(app_->job_slot.holds_job());
  EXPECT_EQ(app_->session_page.take_description, "  vocal comp  ");
  EXPECT_EQ(app_->audio_confirm.pending_take_description, "  vocal comp  ");
  run();
  const std::string mix = "Bounces/mix.wav";
  ASSERT_NE(find("label", mix), nullptr);
  EXPECT_NE(find("label", "12 B"), nullptr);
  EXPECT_NE(find("button", "Sign this take + 1 audio file"), nullptr);
  // Clicking the name doesn't tick; the box does.
  click(*find("label", mix));
  EXPECT_EQ(app_->audio_confirm.audio_file_checked, std::vector<bool>{true});
  click(*ui_.log.find("audio-file"));
  EXPECT_EQ(app_->audio_confirm.audio_file_checked, std::vector<bool>{false});
  run();
  EXPECT_TRUE(find("button", "Sign this take")->enabled);
  click(*ui_.log.find("audio-file"));
  click_button("Sign this take + 1 audio file");
  EXPECT_FALSE(app_->audio_confirm.audio_confirm_open);
  EXPECT_TRUE(app_->audio_confirm.changed_audio_files.empty());
  EXPECT_FALSE(app_->audio_confirm.pending_take_description.has_value());
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::Sign));
  settle("the take and the reload after it");

  const ProjectState after = world_.load(folder);
  ASSERT_EQ(after.ledger.entries.size(), 1u);
  const LedgerEntry& take = after.ledger.entries[0];
  EXPECT_EQ(take.notes, "  vocal comp  ");
  ASSERT_EQ(take.content_refs.size(), 2u);
  EXPECT_EQ(take.content_refs[1].storage.local_path, mix);
  EXPECT_FALSE(verify_chain_and_head(after.manifest, after.ledger.entries).issue);
  EXPECT_EQ(ui_.log.find("history-row")->text, "Take 1 signed");
  EXPECT_NE(find("label", "\u201c  vocal comp  \u201d"), nullptr);
  EXPECT_EQ(app_->session_page.take_description, "");

  // New audio again; this time the request is dropped.
  std::this_thread::sleep_for(20ms);
  put_file(folder / "late.wav", "RIFF");
  app_->session_page.take_description = "dropped";
  run();
  click(*ui_.log.find("sign-this-take"));
  ASSERT_TRUE(app_->audio_confirm.audio_confirm_open);
  run();
  run();
  press_escape();
  EXPECT_FALSE(app_->audio_confirm.audio_confirm_open);
  EXPECT_TRUE(app_->audio_confirm.changed_audio_files.empty());
  EXPECT_TRUE(app_->audio_confirm.audio_file_checked.empty());
  EXPECT_FALSE(app_->audio_confirm.pending_take_description.has_value());
  EXPECT_EQ(app_->session_page.take_description, "dropped");
  EXPECT_FALSE(app_->job_slot.holds_job());
  EXPECT_EQ(world_.load(folder).ledger.entries.size(), 1u);
}

// What the user typed to describe a take stays in the field until a take is
// signed with it: a take that fails (its key not in the keyring) and a
// Cancel in the include-this-audio dialog leave it there to try again.
TEST_F(SessionDialogs, ATypedDescriptionStaysUntilATakeIsSigned) {
  const std::string typed = "re-cut the bassline, added harmonies";
  const auto folder = world_.session("Song", std::string("Song"));
  open(folder);
  app_->session_page.take_description = typed;

  // The keyring answers that it holds no such key.
  world_.keys.inject_failure(FakeCredentialStore::Op::Read, CredentialError::no_entry());
  run();
  click(*ui_.log.find("sign-this-take"));
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::Sign));
  settle("the take to fail");
  ASSERT_TRUE(app_->status.has_value());
  EXPECT_FALSE(app_->status->success) << app_->status->message;
  EXPECT_TRUE(world_.load(folder).ledger.entries.empty());
  EXPECT_EQ(app_->session_page.take_description, typed);

  // New audio: the dialog asks, and Cancel keeps the description. (A moment
  // later: a press right after the one that started a job is not taken.)
  world_.keys.inject_failure(FakeCredentialStore::Op::Read, std::nullopt);
  put_file(folder / "Bounces" / "mix.wav", "RIFF....WAVE");
  for (int i = 0; i < 30; ++i) run();
  click(*ui_.log.find("sign-this-take"));
  ASSERT_TRUE(app_->audio_confirm.audio_confirm_open);
  run();
  click_button("Cancel");
  EXPECT_FALSE(app_->audio_confirm.audio_confirm_open);
  EXPECT_FALSE(app_->job_slot.holds_job());
  EXPECT_EQ(app_->session_page.take_description, typed);

  // Signed: the description goes into the entry and leaves the field.
  click(*ui_.log.find("sign-this-take"));
  ASSERT_TRUE(app_->audio_confirm.audio_confirm_open);
  run();
  click_button("Sign this take + 1 audio file");
  EXPECT_EQ(app_->session_page.take_description, typed) << "emptied before the take was signed";
  settle("the take and the reload after it");
  const ProjectState after = world_.load(folder);
  ASSERT_EQ(after.ledger.entries.size(), 1u);
  EXPECT_EQ(after.ledger.entries[0].notes, typed);
  EXPECT_EQ(app_->session_page.take_description, "");
}

// What a take could not read is left out of it, and named in its outcome and
// on the warning stream, whether the take starts from the include-this-audio
// dialog or at once: a bounce folder and an audio file that can't be looked
// at (links that loop, which stop every user, root included), a project file
// that can't be looked at, and, where permissions stop this user, a stems
// folder that can't be listed.
TEST_F(SessionDialogs, WhatATakeCouldNotReadIsNamedInItsOutcome) {
  std::ostringstream warnings;
  const ScopedJobStreams streams(&warnings, nullptr);
  const auto folder = world_.session("Song", std::string("Song"));
  std::filesystem::create_symlink("Bounces", folder / "Bounces");
  std::filesystem::create_symlink("Mix.wav", folder / "Mix.wav");
  std::filesystem::create_symlink("Old.als", folder / "Old.als");
  put_file(folder / "Renders" / "mix.wav", "RIFF....WAVE");
  // Root reads a folder whatever its permissions say.
  const bool locked_out = ::geteuid() != 0;
  if (locked_out) {
    put_file(folder / "Stems" / "kick.wav", "RIFF");
    ASSERT_EQ(::chmod((folder / "Stems").c_str(), 0), 0);
  }
  struct Unlock {
    std::filesystem::path stems;
    ~Unlock() { ::chmod(stems.c_str(), 0755); }
  } unlock{folder / "Stems"};
  std::vector<std::string> unread{"Bounces", "Mix.wav", "Old.als"};
  if (locked_out) unread.push_back("Stems");
  std::string unread_text;
  for (const std::string& name : unread) {
    unread_text += (unread_text.empty() ? "" : ", ") + name;
  }
  const auto expected_warnings = [&] {
    std::string lines;
    for (const std::string& name : unread) {
      const std::string path = (folder / name).string();
      const std::string why = name == "Stems" ? "Permission denied (os error 13)"
                                              : "Too many levels of symbolic links (os error 40)";
      lines += "WARNING: could not read " + path + ", so this take leaves it out: I/O error at " +
               path + ": " + why + "\n";
    }
    return lines;
  }();
  // The outcome of take `n`, as the frame that receives it shows it, and the
  // warnings it printed.
  const auto expect_outcome = [&](std::size_t n, const std::string& message) {
    run_until([&] { return app_->status && app_->status->message.starts_with("Saved "); },
              "the take's outcome");
    const StatusLine status = *app_->status;
    settle("the reload after the take");
    const ProjectState after = world_.load(folder);
    ASSERT_EQ(after.ledger.entries.size(), n);
    EXPECT_EQ(status.message, message);
    EXPECT_EQ(status.detail, "Saved and signed as ledger entry " +
                                 after.ledger.entries[n - 1].entry_hash.substr(0, 12) +
                                 ". Could not be read, so not in this take: " + unread_text + ".");
    EXPECT_EQ(warnings.str(), expected_warnings);
    warnings.str("");
  };
  open(folder);

  // With the include-this-audio dialog.
  click(*ui_.log.find("sign-this-take"));
  ASSERT_TRUE(app_->audio_confirm.audio_confirm_open);
  run();
  click_button("Sign this take + 1 audio file");
  ASSERT_NO_FATAL_FAILURE(expect_outcome(1, "Saved 2 file(s)."));

  // At once: no audio changed since.
  click(*ui_.log.find("sign-this-take"));
  EXPECT_FALSE(app_->audio_confirm.audio_confirm_open);
  ASSERT_NO_FATAL_FAILURE(expect_outcome(2, "Saved 1 file(s)."));
  const ProjectState after = world_.load(folder);
  ASSERT_EQ(after.ledger.entries[1].content_refs.size(), 1u);
  EXPECT_EQ(after.ledger.entries[1].content_refs[0].storage.local_path, "Song.rpp");
}

TEST_F(SessionDialogs, ACutShortLedgerIsAcceptedThenSignsAgain) {
  const auto folder = world_.session("Song", std::string("Song"));
  world_.takes(folder, 3);
  const ProjectState full = world_.load(folder);
  const std::string text = file_text(full.paths.ledger_file);
  const std::string two = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  put_file(full.paths.ledger_file, two);
  open(folder);

  const std::string gap =
      "the ledger ends before the head recorded in manifest.json: manifest.json records 3 "
      "entries (head " +
      *full.manifest.current_head_hash + ") but the ledger holds 2";
  ASSERT_TRUE(app_->status.has_value());
  EXPECT_EQ(app_->status->message, "Problem found at save #3: " + gap);
  EXPECT_NE(find("card", "Entries are missing from the end of this history."), nullptr);
  const ItemRecord* sign = ui_.log.find("sign-this-take");
  ASSERT_NE(sign, nullptr);
  EXPECT_FALSE(sign->enabled);
  EXPECT_EQ(sign->tooltip, gap);
  EXPECT_NE(find("label",
                 "Signing is paused: entries are missing from the end of this history. Accept "
                 "where it now ends (above) to sign again."),
            nullptr);

  click_button("Accept where it now ends\u2026");
  ASSERT_TRUE(app_->session_page.accept_ledger_end_open);
  run();
  EXPECT_NE(find("label",
                 "The missing entries will no longer be expected: nothing will point out that "
                 "they are gone, and they can't be brought back here. If you have a copy of the "
                 "whole ledger, put it back instead."),
            nullptr);
  press_enter();  // not for a step like this
  EXPECT_FALSE(app_->job_slot.holds_job());
  click_button("Accept and sign again");
  EXPECT_FALSE(app_->session_page.accept_ledger_end_open);
  settle("the acceptance and the reload after it");
  // The check after the reload finds the history whole and leaves the
  // acceptance on the notice.
  EXPECT_EQ(app_->status->message, "The history's new end is accepted; you can sign again.");
  EXPECT_EQ(world_.load(folder).config.verification_history.last_verified_ok, true);
  EXPECT_EQ(find("card", "Entries are missing from the end of this history."), nullptr);
  const ProjectState accepted = world_.load(folder);
  EXPECT_EQ(accepted.manifest.current_sequence, 2u);

  ASSERT_TRUE(ui_.log.find("sign-this-take")->enabled);
  click(*ui_.log.find("sign-this-take"));
  settle("the take");
  const ProjectState signed_again = world_.load(folder);
  EXPECT_EQ(signed_again.ledger.entries.size(), 3u);
  EXPECT_FALSE(verify_chain_and_head(signed_again.manifest, signed_again.ledger.entries).issue);
  EXPECT_EQ(ui_.log.find("history-row")->text, "Take 3 signed");
}

// A locked keyring whose unlock prompt was dismissed says nothing about
// whether the session's key is there: the header's key chip calls the key
// unknown with the keyring's answer on hover, and "Start a new key" fails
// with that answer and records nothing. Once the keyring answers again the
// key is found.
TEST_F(SessionDialogs, ALockedKeyringLeavesTheKeyUnknownAndStartsNoNewKey) {
  const std::string locked = "the unlock prompt was dismissed";
  const auto folder = world_.session("Song", std::string("Song"));
  const ProjectState before = world_.load(folder);
  world_.keys.inject_failure(FakeCredentialStore::Op::Read,
                             CredentialError::no_storage_access(locked));
  const std::string failure =
      std::string(kLoadContext) + ": Couldn't access platform storage: " + locked + ": " + locked;

  open(folder);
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
  run();  // the dialog in its place
  click_button("Start a new key");
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::StartNewKey));
  settle("the new key job's outcome");
  ASSERT_TRUE(app_->status.has_value());
  EXPECT_FALSE(app_->status->success);
  EXPECT_EQ(app_->status->message, failure);
  const ProjectState after = world_.load(folder);
  EXPECT_EQ(after.manifest, before.manifest);
  EXPECT_TRUE(after.ledger.entries.empty());
  EXPECT_EQ(world_.keys.calls(FakeCredentialStore::Op::Write), 1);  // the session's first key

  // The keyring unlocked: the next check finds the key.
  world_.keys.inject_failure(FakeCredentialStore::Op::Read, std::nullopt);
  app_->loaded_session_folder.reset();
  settle("the session to load again");
  EXPECT_NE(find("label", "Key on this machine \u00b7"), nullptr);
  EXPECT_EQ(find("label", "Key unknown"), nullptr);
}

}  // namespace
}  // namespace kestrove::gui
