// Which audio files count as changed since the newest take: the folders
// looked at, the file names that count as audio, and the comparison of
// modification times with the take's time to the nanosecond.

#include "views/session/changed_audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kestrove::gui {
namespace {

namespace fs = std::filesystem;

class ChangedAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qc-audio.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A file modified at `t`.
  fs::path file(const fs::path& relative, Timestamp t = kOld) {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    const struct timespec times[2] = {{t.seconds, static_cast<long>(t.nanos)},
                                      {t.seconds, static_cast<long>(t.nanos)}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    return p;
  }

  std::vector<std::string> changed(std::optional<Timestamp> since) {
    std::vector<std::string> out;
    for (const fs::path& p : find_changed_audio_files(dir_, since)) {
      out.push_back(p.lexically_relative(dir_).string());
    }
    return out;
  }

  static constexpr Timestamp kOld{1'700'000'000, 500};
  fs::path dir_;
};

TEST_F(ChangedAudio, FoldersAndNamesThatCount) {
  for (const char* name :
       {"Mix.WAV", "Bounces/Mix.wav", "FREEZE FILES/take.aif", "stems/kick.flac",
        "Exported Audio/a.mp3", "render/b.m4a", "mixdowns/c.ogg", "Consolidated/d.aiff",
        // not audio, or not where audio counts
        "Bounces/old/Mix.wav", "Audio/vox.wav", "Mix.wav.bak", ".wav", "notes.txt",
        "bounced  files/two spaces.wav", "bounced_files/underscore.wav", "Song.rpp"}) {
    file(name);
  }
  fs::create_directories(dir_ / "folder.wav");             // a directory named like audio
  fs::create_symlink("nowhere.wav", dir_ / "ghost.wav");   // can't be looked at
  fs::create_symlink(dir_ / "Bounces", dir_ / "Renders");  // a linked subfolder counts
  EXPECT_EQ(
      changed(std::nullopt),
      (std::vector<std::string>{"Bounces/Mix.wav", "Consolidated/d.aiff", "Exported Audio/a.mp3",
                                "FREEZE FILES/take.aif", "Mix.WAV", "Renders/Mix.wav",
                                "mixdowns/c.ogg", "render/b.m4a", "stems/kick.flac"}));
}

TEST_F(ChangedAudio, ModifiedStrictlyAfterTheNewestTake) {
  const Timestamp take{1'700'000'000, 250'000'000};
  file("same.wav", take);
  file("earlier.wav", Timestamp{take.seconds, take.nanos - 1});
  file("later.wav", Timestamp{take.seconds, take.nanos + 1});
  file("Bounces/next second.wav", Timestamp{take.seconds + 1, 0});
  file("Bounces/last second.wav", Timestamp{take.seconds - 1, 999'999'999});
  EXPECT_EQ(changed(take), (std::vector<std::string>{"Bounces/next second.wav", "later.wav"}));
  EXPECT_EQ(changed(std::nullopt).size(), 5u);
  EXPECT_TRUE(changed(Timestamp{take.seconds + 10, 0}).empty());
}

TEST_F(ChangedAudio, AFolderThatCantBeListedHasNone) {
  EXPECT_TRUE(find_changed_audio_files(dir_ / "missing", std::nullopt).empty());
  file("Bounces.wav");  // a file where a folder could be
  EXPECT_EQ(changed(std::nullopt), std::vector<std::string>{"Bounces.wav"});
}

// What the look could not read is named, with the reason, whatever the
// user's rights (links that loop or lead nowhere stop root too): the audio
// folders and audio files among entries that can't be looked at, and a
// folder that can't be listed. Other names are not the look's business.
TEST_F(ChangedAudio, WhatCantBeReadIsNamedWithItsReason) {
  file("Song.wav");
  fs::create_symlink("Bounces", dir_ / "Bounces");      // loops
  fs::create_symlink("nowhere", dir_ / "Renders");      // leads nowhere
  fs::create_symlink("Mix.wav", dir_ / "Mix.wav");      // loops
  fs::create_symlink("gone.wav", dir_ / "kick.wav");    // leads nowhere
  fs::create_symlink("Audio", dir_ / "Audio");          // not an audio folder's name
  fs::create_symlink("notes.txt", dir_ / "notes.txt");  // not an audio file's name
  file("stems/vox.wav");
  fs::create_symlink("bass.wav", dir_ / "stems" / "bass.wav");

  std::vector<UnreadablePath> unreadable;
  const auto changed = find_changed_audio_files(dir_, std::nullopt, &unreadable);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0], dir_ / "Song.wav");
  EXPECT_EQ(changed[1], dir_ / "stems" / "vox.wav");
  std::vector<std::pair<std::string, std::string>> named;
  for (const UnreadablePath& u : unreadable) {
    named.emplace_back(u.path.lexically_relative(dir_).string(), u.error.message);
  }
  std::sort(named.begin(), named.end());
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const std::string missing = "No such file or directory (os error 2)";
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{{"Bounces", loop},
                                                                     {"Mix.wav", loop},
                                                                     {"Renders", missing},
                                                                     {"kick.wav", missing},
                                                                     {"stems/bass.wav", loop}}));

  // A session folder that can't be listed names itself.
  unreadable.clear();
  EXPECT_TRUE(find_changed_audio_files(dir_ / "gone", std::nullopt, &unreadable).empty());
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].path, dir_ / "gone");
  EXPECT_EQ(unreadable[0].error.message, missing);
}

TEST(NewestTakeTime, TheLastTakeInstantWhateverItsOffset) {
  auto e = [](EventType t, std::string time) {
    LedgerEntry entry;
    entry.event_type = t;
    entry.timestamp_local = std::move(time);
    return entry;
  };
  EXPECT_EQ(newest_take_time({}), std::nullopt);
  EXPECT_EQ(newest_take_time({e(EventType::ConfigChange, "2026-01-01T00:00:00+00:00")}),
            std::nullopt);
  // The newest take, not the newest entry; its offset gives the instant.
  EXPECT_EQ(newest_take_time({e(EventType::SessionSave, "2026-01-01T00:00:00+00:00"),
                              e(EventType::BounceExport, "2026-01-01T05:00:00.000000001+05:00"),
                              e(EventType::KeyRotation, "2027-01-01T00:00:00+00:00")}),
            (Timestamp{1'767'225'600, 1}));
  // A newest take whose time does not parse: no reference, every file counts.
  EXPECT_EQ(newest_take_time({e(EventType::SessionSave, "2026-01-01T00:00:00+00:00"),
                              e(EventType::ManualCheckpoint, "yesterday")}),
            std::nullopt);
}

TEST(AudioFolderNames, WholeNamesWithAsciiCaseFolded) {
  for (const char* yes : {"bounces", "BOUNCES", "Bounced Files", "exported audio", "Stems"}) {
    EXPECT_TRUE(is_audio_folder_name(yes)) << yes;
  }
  for (const char* no :
       {"bounce", "bounces ", "bounced  files", "bounced_files", "stems/x", "\xc3\x9ftems", ""}) {
    EXPECT_FALSE(is_audio_folder_name(no)) << no;
  }
}

}  // namespace
}  // namespace kestrove::gui
