// The file choosers' stand-in and how the program picks its choosers. The
// GTK choosers themselves are tried under an X server in
// file_dialogs_gtk_itest.cc.

#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_dialogs_fake.h"
#include "test_support.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;
using Path = std::optional<fs::path>;

// An error is recorded as a test failure but doesn't stop the test: it then comes back as an empty
// optional, the same value a cancelled chooser gives. Calls that are expected to fail must
// therefore not go through here.
Path chosen(const FileDialogResult& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : Path();
}

TEST(ScriptedFileDialogs, AnswersInTurnAndNotesEachRequest) {
  ScriptedFileDialogs dialogs;
  // One queue serves all three kinds of chooser, so an answer goes to the next call whatever its
  // kind: the first path to pick_folder, the cancel to open_file, the failure to the first
  // save_file and the last path to the second.
  dialogs.answer("/home/u/Desktop/pack");
  dialogs.cancel();
  dialogs.fail("no display");
  dialogs.answer("/home/u/mix--final--key-backup.json");

  FileDialogRequest folder{
      "Choose where to save the evidence pack", fs::path("/home/u/Desktop"), "", {}};
  FileDialogRequest open{"Choose a key backup file", fs::path("."), "", {{"Key backup", {"json"}}}};
  FileDialogRequest save{"Choose where to save your key backup",
                         fs::path("/home/u"),
                         "mix--final--key-backup.json",
                         {}};
  EXPECT_EQ(chosen(dialogs.pick_folder(folder)), fs::path("/home/u/Desktop/pack"));
  EXPECT_EQ(chosen(dialogs.open_file(open)), std::nullopt);
  const auto failed = dialogs.save_file(save);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "no display");
  EXPECT_EQ(chosen(dialogs.save_file(save)), fs::path("/home/u/mix--final--key-backup.json"));
  // Past the last answer every chooser is cancelled.
  EXPECT_EQ(chosen(dialogs.pick_folder({})), std::nullopt);

  const auto calls = dialogs.calls();
  // Four scripted answers and one call past them make five, so failed and cancelled calls are
  // noted as well. The count is asserted because the lines below index up to calls[4].
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, ScriptedFileDialogs::Kind::Folder);
  EXPECT_EQ(calls[0].request.title, "Choose where to save the evidence pack");
  EXPECT_EQ(calls[0].request.start_folder, fs::path("/home/u/Desktop"));
  EXPECT_EQ(calls[1].kind, ScriptedFileDialogs::Kind::Open);
  ASSERT_EQ(calls[1].request.filters.size(), 1u);
  EXPECT_EQ(calls[1].request.filters[0].name, "Key backup");
  EXPECT_EQ(calls[1].request.filters[0].extensions, std::vector<std::string>{"json"});
  // Index 2 is the save that failed; this is the second try with the same request.
  EXPECT_EQ(calls[3].kind, ScriptedFileDialogs::Kind::Save);
  EXPECT_EQ(calls[3].request.suggested_name, "mix--final--key-backup.json");
  EXPECT_EQ(calls[4].request.title, "");
}

// The answers file is read again at every call: the n-th call takes the n-th
// line, an empty line cancels, a missing file or line cancels.
TEST(ScriptedFileDialogs, AnswersFileIsReadLineByLineAsItGrows) {
  TempDir dir;
  const fs::path file = dir / "answers";
  ScriptedFileDialogs dialogs(file);
  // The call still uses up line one, which is why "/ignored/first" is never returned once the file
  // exists.
  EXPECT_EQ(chosen(dialogs.open_file({})), std::nullopt);  // no file yet
  write_text(file, "/ignored/first\n\n/tmp/Ünïcode name/ключ.json");
  EXPECT_EQ(chosen(dialogs.open_file({})), std::nullopt);  // the empty second line
  EXPECT_EQ(chosen(dialogs.save_file({})), fs::path("/tmp/Ünïcode name/ключ.json"));
  EXPECT_EQ(chosen(dialogs.pick_folder({})), std::nullopt);  // no fourth line yet
  // The leading newline only ends the third line, which was written without one. "/tmp/later" thus
  // becomes line four, already spent on the cancelled call above, and the fifth call gets line
  // five.
  std::ofstream(file, std::ios::app) << "\n/tmp/later\n/tmp/later still\n";
  EXPECT_EQ(chosen(dialogs.pick_folder({})), fs::path("/tmp/later still"));
  EXPECT_EQ(dialogs.calls().size(), 5u);

  // A folder in the file's place exists but can't be read as lines, which is an error and not a
  // cancel as for a missing file.
  fs::create_directories(dir / "not-a-file");
  ScriptedFileDialogs unreadable(dir / "not-a-file");
  const auto r = unreadable.open_file({});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("answers file"), std::string::npos) << r.error().message;
}

TEST(FileDialogs, TheAnswersFileVariableSelectsTheStandIn) {
  TempDir dir;
  write_text(dir / "answers", "/tmp/picked\n");
  ScopedEnv answers("QC_FILE_DIALOG_ANSWERS", (dir / "answers").c_str());
  // Clears whatever choosers were set before, so that the next file_dialogs() goes by the variable
  // set above.
  set_file_dialogs(nullptr);
  EXPECT_EQ(chosen(file_dialogs().pick_folder({})), fs::path("/tmp/picked"));

  // A stand-in set in-process wins over the variable.
  auto own = std::make_unique<ScriptedFileDialogs>();
  ScriptedFileDialogs* raw = own.get();
  raw->answer("/tmp/own");
  set_file_dialogs(std::move(own));
  EXPECT_EQ(chosen(file_dialogs().open_file({})), fs::path("/tmp/own"));
  EXPECT_EQ(raw->calls().size(), 1u);
  set_file_dialogs(nullptr);
}

TEST(FileDialogs, GtkWithoutADisplayIsAnError) {
  // GTK can reach a display through X11 or Wayland, so both variables have to go.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  auto gtk = make_gtk_file_dialogs();
  // The second round checks that the same object reports the error again after a first failed
  // attempt.
  for (int i = 0; i < 2; ++i) {
    const auto r = gtk->open_file({"Choose a key backup file", fs::path("."), "", {}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("display"), std::string::npos) << r.error().message;
  }
}

TEST(FileDialogs, StartFolderIsTheDesktopElseTheCurrentFolder) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  write_text(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  // The desktop is named in user-dirs.dirs but doesn't exist yet, hence the current folder.
  // Creating it changes the next answer, so an earlier result isn't kept.
  EXPECT_EQ(dialog_start_folder(), fs::path("."));
  fs::create_directories(home / "Desktop");
  EXPECT_EQ(dialog_start_folder(), home / "Desktop");
}

}  // namespace
}  // namespace kestrove
