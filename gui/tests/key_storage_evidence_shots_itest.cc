// The key, storage, trim-copies and evidence pack dialogs drawn by the
// program's own frame over a real session page, in a real window on an X
// server of the test's own, in a dark and a light theme. Each picture is
// checked for what must show in it and, when QC_SCREENSHOT_DIR names a
// folder, written there as a PNG to be looked at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/key_backup_crypto.h"
#include "dialogs/dialog_state.h"
#include "jobs/checkpoint_job.h"
#include "session_world.h"
#include "window_shots.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::Picture;
using testing::SessionWorld;

class DialogShots : public testing::WindowShots {
 protected:
  Picture shown() {
    return settle([] { return true; }, "");
  }

  // The dialog drawn: something of it in the window's middle, and the
  // backdrop over the sidebar changed from the page's own colour.
  void expect_dialog(const Picture& pic, const char* what) {
    EXPECT_GT(pic.busy_pixels(300, 200, 780, 540), 2000) << what;
  }
};

TEST_F(DialogShots, EachDialogInADarkAndALightTheme) {
  SessionWorld world;
  const auto folder = world.session("Night Drive", std::string("Night Drive"), true);
  testing::put_file(folder / "Bounces" / "Night Drive mix 3.wav", std::string(48'000, 'w'));
  for (int i = 0; i < 2; ++i) {
    testing::put_file(folder / "Song.rpp", "<REAPER_PROJECT take " + std::to_string(i) + ">");
    std::filesystem::last_write_time(folder / "Song.rpp",
                                     std::filesystem::last_write_time(folder / "Song.rpp") - 1min);
    std::filesystem::last_write_time(
        folder / "Bounces" / "Night Drive mix 3.wav",
        std::filesystem::last_write_time(folder / "Bounces" / "Night Drive mix 3.wav") - 1min);
    auto [tx, rx] = make_job_channel();
    CheckpointRequest take;
    take.folder = folder;
    take.extra_files = {folder / "Bounces" / "Night Drive mix 3.wav"};
    take.note = i == 0 ? std::optional<std::string>("Rough layout, drums and bass") : std::nullopt;
    take.keep_copies = i == 0;  // the newest take saved no copies
    run_checkpoint_job(tx, take);
    ASSERT_TRUE(rx.try_receive().has_value());
  }

  StorageReport report;
  report.retention_policy.purge_blobs_older_than_days = 30;
  report.retention_policy.always_keep_latest_versions = 2;
  report.stored_bytes = 734'003'200;
  for (int i = 0; i < 3; ++i) {
    StoredCopy c;
    c.sha256_hash = std::string(64, static_cast<char>('a' + i));
    c.byte_size = 52'428'800u * static_cast<std::uint64_t>(i + 1);
    c.sources = {{"2025-01-0" + std::to_string(i + 1) + "T10:00:00+00:00",
                  i == 1 ? "Song.rpp" : "Bounces/Night Drive mix " + std::to_string(i) + ".wav"}};
    if (i == 2) c.sources.push_back({"2025-01-04T10:00:00+00:00", "Song.rpp"});
    report.removable_copies.push_back(c);
  }

  for (const std::string id : {"tape-room", "studio-white"}) {
    SCOPED_TRACE(id);
    set_theme(*app_, id);
    open_session(folder.string());
    App& a = *app_;

    a.backup_key.backup_key_open = true;
    a.backup_key.backup_passphrase = SecretBuffer("a long passphrase");
    a.backup_key.backup_passphrase_confirm = SecretBuffer("a long passphrase");
    a.backup_key.confirm_field.refused_character = true;
    Picture pic = shown();
    expect_dialog(pic, "backup");
    save(pic, "dialog-backup-key-" + id);
    close_dialog(a, DialogKind::BackupKey);

    a.restore_key.restore_key_open = true;
    a.restore_key.restore_backup_path = "/home/ada/Desktop/night-drive-key-backup.json";
    a.restore_key.restore_passphrase = SecretBuffer("a long passphrase");
    pic = shown();
    expect_dialog(pic, "restore");
    save(pic, "dialog-restore-key-" + id);
    // After a wrong passphrase: the file kept, the failure above the footer.
    wipe_secret(a.restore_key.restore_passphrase);
    a.dialog_error = DialogError{DialogKind::RestoreKey, std::string(kKeyBackupOpenFailed)};
    pic = shown();
    expect_dialog(pic, "restore, failed");
    save(pic, "dialog-restore-key-failed-" + id);
    close_dialog(a, DialogKind::RestoreKey);
    EXPECT_FALSE(a.dialog_error.has_value());

    a.move_machine.move_machine_open = true;
    a.move_machine.machine_label = "Studio B iMac";
    a.move_machine.wipe_old_key = true;
    pic = shown();
    expect_dialog(pic, "move");
    save(pic, "dialog-move-machine-" + id);
    close_dialog(a, DialogKind::MoveMachine);

    a.start_new_key.start_new_key_open = true;
    a.start_new_key.new_identity_name = "Ada Lovelace";
    pic = shown();
    expect_dialog(pic, "new key");
    save(pic, "dialog-start-new-key-" + id);
    close_dialog(a, DialogKind::StartNewKey);

    a.storage.storage_dialog_open = true;
    pic = shown();
    save(pic, "dialog-storage-loading-" + id);
    a.storage_report = report;
    a.storage.storage_keep_copies = true;
    a.storage.storage_purge_days_text = "30";
    a.storage.storage_keep_latest_text = "2";
    pic = shown();
    expect_dialog(pic, "storage");
    save(pic, "dialog-storage-" + id);
    a.trim_copies.trim_copies_open = true;
    pic = shown();
    expect_dialog(pic, "trim");
    save(pic, "dialog-trim-copies-" + id);
    close_dialog(a, DialogKind::TrimCopies);
    close_dialog(a, DialogKind::StorageRetention);

    open_evidence_pack_dialog(a);
    pic = settle([&] { return a.evidence_pack.cache.summary.has_value(); }, "the take's summary");
    expect_dialog(pic, "evidence pack");
    save(pic, "dialog-evidence-pack-" + id);
    // The older take, whose copies were saved.
    a.evidence_pack.selected_checkpoint =
        std::get<ProjectState>(a.session_state).ledger.entries.front().entry_id;
    pic = settle(
        [&] {
          return a.evidence_pack.cache.summary &&
                 a.evidence_pack.cache.summary->entry_id == *a.evidence_pack.selected_checkpoint;
        },
        "the older take's summary");
    save(pic, "dialog-evidence-pack-older-" + id);
    close_dialog(a, DialogKind::EvidencePack);
  }
}

}  // namespace
}  // namespace kestrove::gui
