// The key backup, restore, new machine and new key dialogs under the
// headless toolkit, with their real jobs against a private store: enable
// rules and hover texts, the file choosers, typed passphrases (characters
// beyond U+FFFF refused), what confirming hands the job, and the resets.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dialog_harness.h"
#include "dialogs/backup_key.h"
#include "dialogs/dialog_state.h"
#include "dialogs/evidence_pack.h"
#include "dialogs/move_machine.h"
#include "dialogs/new_session_form.h"
#include "dialogs/restore_key.h"
#include "dialogs/session_dialog_support.h"
#include "dialogs/start_new_key.h"
#include "jobs/key_backup_job.h"

namespace kestrove::gui {
namespace {

using testing::DialogHarness;
namespace fs = std::filesystem;

void draw_key_dialogs(App& app, const std::string& folder) {
  draw_move_machine_dialog(app, folder);
  draw_start_new_key_dialog(app, folder);
  draw_backup_key_dialog(app, folder);
  draw_restore_key_dialog(app, folder);
}

class KeyDialogs : public ::testing::Test {
 protected:
  KeyDialogs() : h(draw_key_dialogs) {}
  void open(bool& flag) {
    flag = true;
    h.frames(3);
  }
  jobtest::TakeWorld world;
  DialogHarness h;
};

TEST_F(KeyDialogs, BackupEnableRulesAndTheirHoverTexts) {
  struct Case {
    std::string passphrase;
    std::string confirm;
    bool enabled;
    std::string tooltip;
  };
  const std::string kShort = "Use at least 12 characters";
  const std::string kMismatch = "Enter a matching passphrase first";
  const std::vector<Case> cases = {
      {"elevenchars", "elevenchars", false, kShort},
      {"twelve chars", "twelve charz", false, kMismatch},
      {"twelve chars", "twelve chars", true, ""},
      // Twelve characters of two bytes each: counted as characters.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true, ""},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false, kShort},
      {"            ", "            ", true, ""},  // twelve spaces
      {"twelve chars", "twelve chars ", false, kMismatch},
      // The same letters written another way (composed and decomposed).
      {"caf\u00e9 au lait!", "cafe\u0301 au lait!", false, kMismatch},
  };
  open(h.app.backup_key.backup_key_open);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passphrase + " / " + c.confirm);
    h.app.backup_key.backup_passphrase = SecretBuffer(c.passphrase);
    h.app.backup_key.backup_passphrase_confirm = SecretBuffer(c.confirm);
    h.frame();
    const ItemRecord* save = h.find("Save backup\u2026");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->enabled, c.enabled);
    EXPECT_EQ(save->tooltip, c.tooltip);
  }
}

TEST_F(KeyDialogs, BackupTextsAndTypedPassphrases) {
  open(h.app.backup_key.backup_key_open);
  EXPECT_TRUE(h.shows("IDENTITY"));
  EXPECT_TRUE(h.shows("Back up your signing key"));
  EXPECT_TRUE(h.shows("PASSPHRASE"));
  EXPECT_TRUE(h.shows("CONFIRM PASSPHRASE"));
  EXPECT_EQ(h.find("backup-passphrase")->tooltip, "At least 12 characters");
  EXPECT_EQ(h.find("backup-passphrase-confirm")->tooltip, "Type it again");
  EXPECT_TRUE(h.shows("Not now"));

  h.type_into("backup-passphrase", "na\u00efve caf\u00e9 1");
  EXPECT_EQ(h.app.backup_key.backup_passphrase.view(), "na\u00efve caf\u00e9 1");
  EXPECT_EQ(h.find("backup-passphrase")->text, std::string(12, '*'));  // masked in the log too
  h.type_into("backup-passphrase-confirm", "na\u00efve caf\u00e9 1");
  EXPECT_TRUE(h.find("Save backup\u2026")->enabled);
}

TEST_F(KeyDialogs, ACharacterTheWindowCantStoreIsRefusedWithAHint) {
  // Beyond U+FFFF the toolkit would store U+FFFD; a private-use character it
  // would drop. Either is kept out of the passphrase, and the field says so.
  for (const char* refused : {"\U0001F3B5", "\U0010FFFD", "\uE001"}) {
    SCOPED_TRACE(refused);
    open(h.app.backup_key.backup_key_open);
    EXPECT_FALSE(h.shows(kRefusedCharacterHint));
    h.type_into("backup-passphrase", std::string("beat") + refused + "drop");
    EXPECT_EQ(h.app.backup_key.backup_passphrase.view(), "beatdrop");
    const ItemRecord* hint = h.text(kRefusedCharacterHint);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->color, h.app.palette.warn);
    h.tap(ImGuiKey_Escape);  // ends the editing
    h.tap(ImGuiKey_Escape);  // closes the dialog, forgetting the refusal with the fields
    ASSERT_FALSE(h.app.backup_key.backup_key_open);
    EXPECT_FALSE(h.app.backup_key.passphrase_field.refused_character);
    EXPECT_TRUE(h.app.backup_key.backup_passphrase.empty());
  }
  // Pasted text goes through the same filter.
  open(h.app.backup_key.backup_key_open);
  h.type_into("backup-passphrase", "beatdrop");
  ImGui::SetClipboardText("\U0001F600 ok");
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyCtrl = true;
  io.KeysDown[GLFW_KEY_V] = true;
  h.frame();
  io.KeysDown[GLFW_KEY_V] = false;
  io.KeyCtrl = false;
  h.frame();
  EXPECT_EQ(h.app.backup_key.backup_passphrase.view(), "beatdrop ok");
  EXPECT_TRUE(h.shows(kRefusedCharacterHint));
  // Characters that fit are kept as typed.
  open(h.app.restore_key.restore_key_open);
  h.app.backup_key.backup_key_open = false;
  h.frames(3);
  h.type_into("restore-passphrase", "\u00e9\u4e2d\uFFFC\u2603");
  EXPECT_EQ(h.app.restore_key.restore_passphrase.view(), "\u00e9\u4e2d\uFFFC\u2603");
  EXPECT_FALSE(h.shows(kRefusedCharacterHint));
}

TEST_F(KeyDialogs, SuggestedBackupFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Demo Song 2", "demo-song-2-key-backup.json"},
      {"Mix (final)", "mix--final--key-backup.json"},
      {"Bounce_01", "bounce-01-key-backup.json"},
      {"\u00c4rger \u00dcber Alles", "\u00e4rger-\u00fcber-alles-key-backup.json"},
      {"\u0394\u03b5\u03bb\u03c4\u03b1 \u2164",
       "\u03b4\u03b5\u03bb\u03c4\u03b1-\u2174-key-backup.json"},
      {"../../etc/passwd", "------etc-passwd-key-backup.json"},
      {"\U0001F3B5 beat", "--beat-key-backup.json"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(suggested_backup_file_name(name), file) << name;
  }
}

TEST_F(KeyDialogs, BackupAsksWhereThenStartsTheJobWithTheChosenPath) {
  const fs::path song = world.session("Bounce_01");
  h.load(song);
  open(h.app.backup_key.backup_key_open);
  h.app.status = StatusLine{"earlier", true, std::nullopt};
  h.app.backup_key.backup_passphrase = SecretBuffer("correct horse battery");
  h.app.backup_key.backup_passphrase_confirm = SecretBuffer("correct horse battery");

  // Cancelling the save dialog changes nothing.
  h.chooser().cancel();
  h.tap(ImGuiKey_Enter);
  ASSERT_EQ(h.chooser().calls().size(), 1u);
  const ScriptedFileDialogs::Call call = h.chooser().calls()[0];
  EXPECT_EQ(call.kind, ScriptedFileDialogs::Kind::Save);
  EXPECT_EQ(call.request.title, "Choose where to save your key backup");
  EXPECT_EQ(call.request.suggested_name, "bounce-01-key-backup.json");
  EXPECT_EQ(call.request.start_folder, dialog_start_folder());
  EXPECT_TRUE(call.request.filters.empty());
  EXPECT_TRUE(h.app.backup_key.backup_key_open);
  EXPECT_EQ(h.app.backup_key.backup_passphrase.view(), "correct horse battery");
  EXPECT_FALSE(h.app.job_slot.holds_job());
  EXPECT_TRUE(h.app.status.has_value());

  // A path: the dialog closes, its fields are emptied and the job runs with
  // the path as returned (no extension added).
  const fs::path target = world.dir() / "my backup";
  h.chooser().answer(target);
  h.click("Save backup\u2026");
  EXPECT_FALSE(h.app.backup_key.backup_key_open);
  EXPECT_TRUE(h.app.backup_key.backup_passphrase.empty());
  EXPECT_TRUE(h.app.backup_key.backup_passphrase_confirm.empty());
  EXPECT_FALSE(h.app.status.has_value());
  EXPECT_TRUE(h.app.status_from_session_job);
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::BackupKey));
  EXPECT_TRUE(h.app.job_slot.holds_job());
  h.finish_job();
  ASSERT_TRUE(h.app.status.has_value());
  EXPECT_EQ(h.app.status->message, "Key backed up.");
  EXPECT_TRUE(fs::exists(target));

  // The file opens with the passphrase that was typed.
  const std::string id = world.load(song).manifest.contributors.at(0).contributor_id;
  ASSERT_TRUE(delete_private_key(id).ok());
  h.app.restore_key.restore_key_open = true;
  h.app.restore_key.restore_backup_path = target;
  h.app.restore_key.restore_passphrase = SecretBuffer("correct horse battery");
  h.frames(3);
  h.click("Restore");
  h.finish_job();
  EXPECT_EQ(h.app.status->message, "Key restored. You can keep signing as before.");
  EXPECT_TRUE(world.stored_key(id).has_value());
}

TEST_F(KeyDialogs, RestoreChoosesAFileAndNeedsAPassphrase) {
  open(h.app.restore_key.restore_key_open);
  EXPECT_TRUE(h.shows("Restore from backup"));
  EXPECT_TRUE(h.shows("No file chosen"));
  EXPECT_FALSE(h.find("Restore")->enabled);

  h.chooser().answer("/backups/first-key-backup.json");
  h.click("Choose file\u2026");
  const auto calls = h.chooser().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, ScriptedFileDialogs::Kind::Open);
  EXPECT_EQ(calls[0].request.title, "Choose a key backup file");
  ASSERT_EQ(calls[0].request.filters.size(), 1u);
  EXPECT_EQ(calls[0].request.filters[0].name, "Key backup");
  EXPECT_EQ(calls[0].request.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_TRUE(h.shows("first-key-backup.json"));
  // A file and an empty passphrase: still off.
  EXPECT_FALSE(h.find("Restore")->enabled);
  // Picking again and cancelling keeps the first file.
  h.chooser().cancel();
  h.click("Choose file\u2026");
  EXPECT_EQ(h.app.restore_key.restore_backup_path, fs::path("/backups/first-key-backup.json"));

  // One space is a passphrase.
  h.type_into("restore-passphrase", " ");
  h.frame();
  const ItemRecord* restore = h.find("Restore");
  EXPECT_TRUE(restore->enabled);
  EXPECT_EQ(restore->tooltip, "Puts this key back into this computer's secure storage.");

  // Escape forgets both; reopened, the dialog is blank.
  h.tap(ImGuiKey_Escape);
  EXPECT_FALSE(h.app.restore_key.restore_key_open);
  EXPECT_FALSE(h.app.restore_key.restore_backup_path.has_value());
  EXPECT_TRUE(h.app.restore_key.restore_passphrase.empty());
  open(h.app.restore_key.restore_key_open);
  EXPECT_TRUE(h.shows("No file chosen"));
}

TEST_F(KeyDialogs, AWrongPassphraseIsReportedByTheJob) {
  const fs::path song = world.session("song");
  h.load(song);
  const fs::path file = world.dir() / "song-key-backup.json";
  ASSERT_TRUE(
      jobtest::success<JobResult::KeyBackupSaved>(
          jobtest::run_job(run_export_key_backup_job,
                           KeyFileRequest{song, file, SecretBuffer("the right passphrase")}))
          .ok());
  open(h.app.restore_key.restore_key_open);
  h.app.restore_key.restore_backup_path = file;
  h.type_into("restore-passphrase", "not the right one");
  h.tap(ImGuiKey_KeyPadEnter);
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::RestoreKey));
  EXPECT_TRUE(h.app.restore_key.restore_passphrase.empty());  // it went with the job
  h.finish_job();
  h.frames(2);
  ASSERT_TRUE(h.app.status.has_value());
  EXPECT_FALSE(h.app.status->success);
  const std::string wrong =
      "couldn't open this backup \u2014 wrong passphrase, or the file is corrupted";
  EXPECT_EQ(h.app.status->message, wrong);
  // The dialog is still there with the chosen file, and says why.
  EXPECT_TRUE(h.app.restore_key.restore_key_open);
  EXPECT_EQ(h.app.restore_key.restore_backup_path, file);
  EXPECT_TRUE(h.shows("song-key-backup.json"));
  const ItemRecord* error = h.find("dialog-error");
  ASSERT_NE(error, nullptr) << "the failure is not said inside the dialog";
  EXPECT_EQ(error->text, wrong);
  EXPECT_EQ(error->color, h.app.palette.warn);
  ASSERT_NE(h.find("Restore"), nullptr);
  EXPECT_LT(error->max.y, h.find("Restore")->min.y);

  // The right passphrase: restored, and the dialog closes empty.
  h.type_into("restore-passphrase", "the right passphrase");
  h.tap(ImGuiKey_Enter);
  h.finish_job();
  EXPECT_EQ(h.app.status->message, "This key was already available \u2014 nothing to restore.");
  EXPECT_FALSE(h.app.restore_key.restore_key_open);
  EXPECT_FALSE(h.app.restore_key.restore_backup_path.has_value());
  EXPECT_EQ(h.find("dialog-error"), nullptr);
}

// A file chooser that can't be shown is said inside the dialog the user
// pressed it in, where a failed job is said, not only on the status line
// behind the backdrop; the dialog keeps what was typed and chosen, and a
// chooser that works afterwards goes on as ever.
TEST_F(KeyDialogs, AChooserThatCantBeShownIsSaidInsideTheDialog) {
  const fs::path song = world.session("song");
  h.load(song);
  const std::string said = "The file chooser could not be opened: no display to show it on";
  struct Case {
    const char* what;
    bool* open;
    std::function<void()> fill;    // the inputs the dialog must keep
    const char* press;             // the item that shows the chooser
    std::function<void()> kept;    // checks the inputs are still there
    std::function<void()> answer;  // a chooser that works, then what follows
  };
  BackupKeyDialog& backup = h.app.backup_key;
  RestoreKeyDialog& restore = h.app.restore_key;
  const fs::path chosen = world.dir() / "chosen-key-backup.json";
  const std::vector<Case> cases = {
      {"back up", &backup.backup_key_open,
       [&] {
         backup.backup_passphrase = SecretBuffer("correct horse battery");
         backup.backup_passphrase_confirm = SecretBuffer("correct horse battery");
       },
       "Save backup\u2026",
       [&] {
         EXPECT_EQ(backup.backup_passphrase.view(), "correct horse battery");
         EXPECT_EQ(backup.backup_passphrase_confirm.view(), "correct horse battery");
       },
       [&] {
         h.chooser().answer(chosen);
         h.click("Save backup\u2026");
         EXPECT_FALSE(backup.backup_key_open);
         EXPECT_TRUE(h.app.job_slot.holds_job());
         h.finish_job();
         EXPECT_TRUE(fs::exists(chosen));
       }},
      {"restore", &restore.restore_key_open,
       [&] { restore.restore_backup_path = fs::path("/backups/first-key-backup.json"); },
       "Choose file\u2026",
       [&] {
         EXPECT_EQ(restore.restore_backup_path, fs::path("/backups/first-key-backup.json"));
         EXPECT_TRUE(h.shows("first-key-backup.json"));
       },
       [&] {
         h.chooser().answer(chosen);
         h.click("Choose file\u2026");
         EXPECT_EQ(restore.restore_backup_path, chosen);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(*c.open);
    c.fill();
    h.frames(2);
    h.app.status.reset();
    h.chooser().fail("no display to show it on");
    h.click(c.press);
    h.frames(2);
    EXPECT_TRUE(*c.open);
    EXPECT_FALSE(h.app.job_slot.holds_job());
    c.kept();
    const ItemRecord* error = h.find("dialog-error");
    ASSERT_NE(error, nullptr) << "the failure is not said inside the dialog";
    EXPECT_EQ(error->text, said);
    EXPECT_EQ(error->color, h.app.palette.warn);
    // The status line behind keeps it too, with the chooser's own words.
    ASSERT_TRUE(h.app.status.has_value());
    EXPECT_FALSE(h.app.status->success);
    EXPECT_EQ(h.app.status->detail, "no display to show it on");

    c.answer();
    h.frames(2);
    if (*c.open) h.tap(ImGuiKey_Escape);
    EXPECT_FALSE(*c.open);
    open(*c.open);
    EXPECT_EQ(h.find("dialog-error"), nullptr) << "a closed dialog's failure came back";
    h.tap(ImGuiKey_Escape);
  }
}

// A dialog that already says why the chooser failed, pressed again while the
// chooser keeps failing: the line shows the old failure or the new one, never
// the bytes of the message the press replaced (the chooser's words are long
// enough to live on the heap, so a sanitizer build sees a stale read).
TEST(DialogErrorLine, AChooserFailingAgainShowsTheOldOrTheNewFailure) {
  jobtest::TakeWorld world;
  DialogHarness h([](App& app, const std::string& folder) {
    if (app.new_session.open && show_new_session_form_dialog(app)) {
      close_dialog(app, DialogKind::NewSession);
    }
    draw_key_dialogs(app, folder);
  });
  h.load(world.session("song"));
  const std::string prefix = "The file chooser could not be opened: ";
  const std::string first = "the first attempt found no display to show the chooser on, again";
  const std::string second = "the second attempt found no display either, nor any portal to ask";
  struct Case {
    const char* what;
    bool* open;
    const char* press;  // the item that shows the chooser
  };
  h.app.backup_key.backup_passphrase = SecretBuffer("correct horse battery");
  h.app.backup_key.backup_passphrase_confirm = SecretBuffer("correct horse battery");
  const std::vector<Case> cases = {
      {"wizard, in its body", &h.app.new_session.open, "Browse"},
      {"restore, in its body", &h.app.restore_key.restore_key_open, "Choose file\u2026"},
      {"back up, in its footer", &h.app.backup_key.backup_key_open, "Save backup\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *c.open = true;
    h.frames(3);
    h.chooser().fail(first);
    h.click(c.press);
    h.frame();
    const ItemRecord* error = h.find("dialog-error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, prefix + first);

    // The frame of the second press draws the line after the press replaced
    // the message.
    h.chooser().fail(second);
    h.click(c.press);
    error = h.find("dialog-error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text == prefix + first || error->text == prefix + second) << error->text;
    h.frame();
    error = h.find("dialog-error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, prefix + second);
    EXPECT_TRUE(*c.open);
    h.tap(ImGuiKey_Escape);
    EXPECT_FALSE(*c.open);
  }
}

TEST_F(KeyDialogs, WhileAJobRunsFieldsAndActionsAreOffButTheWayOutIsNot) {
  h.hold_slot();
  struct Case {
    bool* flag;
    std::vector<std::string> off;  // ids drawn disabled
    std::string primary;
    std::string secondary;
  };
  App& a = h.app;
  a.backup_key.backup_passphrase = SecretBuffer("twelve chars");
  a.backup_key.backup_passphrase_confirm = SecretBuffer("twelve chars");
  a.restore_key.restore_backup_path = "/b.json";
  a.restore_key.restore_passphrase = SecretBuffer("x");
  a.start_new_key.new_identity_name = "Bea";
  const std::vector<Case> cases = {
      {&a.backup_key.backup_key_open,
       {"backup-passphrase", "backup-passphrase-confirm", "Save backup\u2026"},
       "Save backup\u2026",
       "Not now"},
      {&a.restore_key.restore_key_open,
       {"restore-passphrase", "Choose file\u2026", "Restore"},
       "Restore",
       "Cancel"},
      {&a.start_new_key.start_new_key_open,
       {"new-identity-name", "Start a new key"},
       "Start a new key",
       "Cancel"},
      {&a.move_machine.move_machine_open, {"machine-label", "wipe-old-key"}, "", "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondary + " " + c.primary);
    open(*c.flag);
    for (const std::string& id : c.off) {
      ASSERT_NE(h.find(id), nullptr) << id;
      EXPECT_FALSE(h.find(id)->enabled) << id;
    }
    if (!c.primary.empty()) {
      EXPECT_EQ(h.find(c.primary)->tooltip, "");
    }
    h.tap(ImGuiKey_Enter);
    EXPECT_TRUE(*c.flag);
    EXPECT_EQ(h.chooser().calls().size(), 0u);
    EXPECT_TRUE(h.find(c.secondary)->enabled);
    h.click(c.secondary);
    EXPECT_FALSE(*c.flag);
  }
  // "Make the switch" looks available while busy, but neither a click nor
  // Enter starts anything.
  open(a.move_machine.move_machine_open);
  EXPECT_TRUE(h.find("Make the switch")->enabled);
  h.click("Make the switch");
  EXPECT_TRUE(a.move_machine.move_machine_open);
  EXPECT_EQ(a.job_slot.current_kind(), JobResultKind::ProjectVerified);
  h.release_slot();
}

TEST_F(KeyDialogs, MoveMachinePassesTheLabelAsTypedAndResetsTheBox) {
  const fs::path song = world.session("song");
  h.load(song);
  struct Case {
    std::string typed;
    std::optional<std::string> label;
  };
  for (const Case& c : {Case{"   ", std::nullopt}, Case{"  Studio B iMac ", "  Studio B iMac "}}) {
    SCOPED_TRACE("[" + c.typed + "]");
    open(h.app.move_machine.move_machine_open);
    EXPECT_TRUE(h.shows("Move to a new machine"));
    EXPECT_EQ(h.find("machine-label")->tooltip, "Studio B iMac");
    EXPECT_EQ(h.find("Make the switch")->tooltip,
              "Creates and authorizes a new signing key for this project.");
    h.type_into("machine-label", c.typed);
    h.click("wipe-old-key");
    EXPECT_TRUE(h.app.move_machine.wipe_old_key);
    h.app.status = StatusLine{"earlier", true, std::nullopt};
    h.tap(ImGuiKey_Enter);  // typing then Enter confirms
    EXPECT_FALSE(h.app.move_machine.move_machine_open);
    EXPECT_TRUE(h.app.move_machine.machine_label.empty());
    EXPECT_FALSE(h.app.move_machine.wipe_old_key);
    EXPECT_FALSE(h.app.status.has_value());
    EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::MoveMachine));
    h.finish_job();
    ASSERT_TRUE(h.app.status.has_value());
    EXPECT_TRUE(h.app.status->success) << h.app.status->message;
    const WorkManifest m = world.load(song).manifest;
    EXPECT_EQ(m.contributors.back().device_label, c.label);
    // Wiped as asked: the key before it is gone from the key store.
    EXPECT_FALSE(world.stored_key(m.contributors[m.contributors.size() - 2].contributor_id));
  }
  // Closing unticks the box and empties the field.
  open(h.app.move_machine.move_machine_open);
  h.type_into("machine-label", "Laptop");
  h.click("wipe-old-key");
  h.tap(ImGuiKey_Escape);
  open(h.app.move_machine.move_machine_open);
  EXPECT_TRUE(h.app.move_machine.machine_label.empty());
  EXPECT_FALSE(h.app.move_machine.wipe_old_key);
  EXPECT_EQ(h.find("machine-label")->text, "");
}

TEST_F(KeyDialogs, StartNewKeyNeedsANameAndTrimsIt) {
  const fs::path song = world.session("song");
  h.load(song);
  open(h.app.start_new_key.start_new_key_open);
  EXPECT_TRUE(h.shows("LAST RESORT"));
  EXPECT_EQ(h.text("LAST RESORT")->face, FontFace::ExtraBold);
  for (const char* n : {"01", "02", "03"}) {
    ASSERT_TRUE(h.shows(n));
    EXPECT_EQ(h.text(n)->color, h.app.palette.accent);
  }
  EXPECT_EQ(h.find("new-identity-name")->tooltip, "Artist or engineer name");
  h.type_into("new-identity-name", "   ");
  EXPECT_FALSE(h.find("Start a new key")->enabled);
  EXPECT_EQ(h.find("Start a new key")->tooltip, "");
  h.tap(ImGuiKey_Enter);
  EXPECT_TRUE(h.app.start_new_key.start_new_key_open);

  h.type_into("new-identity-name", " Bea ");  // Enter ended the editing
  EXPECT_TRUE(h.find("Start a new key")->enabled);
  EXPECT_EQ(h.find("Start a new key")->tooltip,
            "Creates a new signing identity without proving it continues the old one.");
  h.tap(ImGuiKey_Enter);
  EXPECT_FALSE(h.app.start_new_key.start_new_key_open);
  EXPECT_TRUE(h.app.start_new_key.new_identity_name.empty());
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::StartNewKey));
  h.finish_job();
  // The session's key is still here: the job refuses, and nothing changed.
  ASSERT_TRUE(h.app.status.has_value());
  EXPECT_FALSE(h.app.status->success);
  EXPECT_NE(h.app.status->message.find("a signing key is already available"), std::string::npos)
      << h.app.status->message;
  EXPECT_EQ(world.load(song).manifest.contributors.size(), 1u);

  // Without the key the new identity is made, under the trimmed name.
  const std::string id = world.load(song).manifest.contributors.at(0).contributor_id;
  ASSERT_TRUE(delete_private_key(id).ok());
  open(h.app.start_new_key.start_new_key_open);
  h.type_into("new-identity-name", "  Bea Jones  ");
  h.click("Start a new key");
  h.finish_job();
  EXPECT_TRUE(h.app.status->success) << h.app.status->message;
  EXPECT_EQ(world.load(song).manifest.contributors.back().display_name, "Bea Jones");
}

TEST(SessionDialogsGone, ADialogItsPageNoLongerDrawsClosesWithItsResets) {
  // The session page gives way to another page while the backup dialog is
  // open: the next frame closes it, and its passphrases leave the App.
  bool page_shown = true;
  DialogHarness h([&](App& app, const std::string& folder) {
    if (page_shown) {
      draw_backup_key_dialog(app, folder);
      draw_evidence_pack_dialog(app, folder);
    }
    close_stale_session_dialogs(app);
  });
  h.app.backup_key.backup_key_open = true;
  h.app.backup_key.backup_passphrase = SecretBuffer("left behind");
  h.frames(3);
  ASSERT_TRUE(h.app.backup_key.backup_key_open);
  page_shown = false;
  h.frame();
  EXPECT_FALSE(h.app.backup_key.backup_key_open);
  EXPECT_TRUE(h.app.backup_key.backup_passphrase.empty());
  // A dialog opened while the page is away is left alone until it is drawn.
  h.app.backup_key.backup_key_open = true;
  h.frames(2);
  EXPECT_TRUE(h.app.backup_key.backup_key_open);
}

}  // namespace
}  // namespace kestrove::gui
