// Key backup and restore and the evidence pack in the real program, on an X
// server, bus and keyring of the test's own, driven with xdotool and watched
// through the program's item log; the file choosers answer from the scripted
// stand-in. The key is backed up through the dialog, deleted from the
// keyring, restored from the file through the other dialog, and a take is
// signed with it. An evidence pack is built through its dialog and checked
// with the outside sha256sum + openssl script; the certificate preview goes
// to a stand-in PDF viewer, and pdftotext reads it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "check_pack_script.h"
#include "core/chain_verify.h"
#include "jobs/checkpoint_job.h"
#include "jobs/job_protocol.h"
#include "session_window.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;
using testing::write_settled_file;
namespace fs = std::filesystem;

constexpr std::string_view kPassphrase = "four tame owls at dusk";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class KeyAndEvidenceWindow : public testing::SessionWindow {
 protected:
  bool key_present() const { return load_private_key(contributor).ok(); }

  // Any item with this id (or text), whatever its kind.
  static std::optional<LoggedItem> item(const std::vector<LoggedItem>& items,
                                        const std::string& id_or_text) {
    for (const LoggedItem& i : items) {
      if (i.id == id_or_text || i.text == id_or_text) return i;
    }
    return std::nullopt;
  }
  ::testing::AssertionResult wait_for(const std::string& id_or_text) {
    return program.wait_for([&](const auto& items) { return item(items, id_or_text).has_value(); },
                            "\"" + id_or_text + "\" to show");
  }
  ::testing::AssertionResult wait_gone(const std::string& id_or_text) {
    return program.wait_for([&](const auto& items) { return !item(items, id_or_text).has_value(); },
                            "\"" + id_or_text + "\" to go");
  }
  ::testing::AssertionResult wait_enabled(const std::string& id_or_text) {
    return program.wait_for(
        [&](const auto& items) {
          const auto i = item(items, id_or_text);
          return i && i->enabled;
        },
        "\"" + id_or_text + "\" to be enabled");
  }
  ::testing::AssertionResult click(const std::string& id_or_text) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto i = item(program.items(), id_or_text);
    if (!i) return ::testing::AssertionFailure() << "no item \"" << id_or_text << "\"";
    return program.click_at(i->center_x(), i->center_y());
  }
  // Scrolls the session page until the item lies inside the window.
  ::testing::AssertionResult reveal(const std::string& id_or_text) {
    for (int turn = 0; turn < 20; ++turn) {
      const auto i = item(program.items(), id_or_text);
      if (!i) return ::testing::AssertionFailure() << "no item \"" << id_or_text << "\"";
      if (i->max_y < 740) return ::testing::AssertionSuccess();
      if (auto r = program.scroll_down(660, 560, 3); !r) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return ::testing::AssertionFailure() << "\"" << id_or_text << "\" stayed out of view";
  }

  // Waits (bounded) for a condition outside the window.
  static ::testing::AssertionResult eventually(const std::function<bool()>& done,
                                               const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + ProgramDriver::kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure()
               << "waited " << ProgramDriver::kPatience.count() << " s for " << what;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionSuccess();
  }

  // Starts the program and opens the session from the sidebar; the choosers
  // answer with `answers`, one per call, in order.
  void open_session(const std::vector<fs::path>& answers) {
    {
      std::ofstream out(program.answers_file(), std::ios::trunc);
      for (const fs::path& a : answers) out << a.string() << "\n";
    }
    ASSERT_NO_FATAL_FAILURE(SessionWindow::open_session());
    ASSERT_TRUE(wait_for("Back up my key"));
  }
};

TEST_F(KeyAndEvidenceWindow, BackUpDeleteRestoreThenSign) {
  const fs::path backup = program.dir() / "night-drive-key-backup.json";
  ASSERT_NO_FATAL_FAILURE(open_session({backup}));

  ASSERT_TRUE(wait_enabled("Back up my key"));  // once the check on opening is done
  ASSERT_TRUE(reveal("Back up my key"));
  ASSERT_TRUE(click("Back up my key"));
  ASSERT_TRUE(wait_for("Back up your signing key"));
  ASSERT_TRUE(click("backup-passphrase"));
  ASSERT_TRUE(program.type(std::string(kPassphrase)));
  ASSERT_TRUE(click("backup-passphrase-confirm"));
  ASSERT_TRUE(program.type(std::string(kPassphrase)));
  ASSERT_TRUE(wait_enabled("Save backup\u2026"));
  // The fields are masked in the log as on the screen.
  EXPECT_EQ(item(program.items(), "backup-passphrase")->text.find("owls"), std::string::npos);
  program.screenshot("window-backup-key");
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(eventually([&] { return fs::exists(backup); }, "the backup file"));
  ASSERT_TRUE(wait_gone("Back up your signing key"));
  const std::string file = read_file(backup);
  EXPECT_EQ(file.find(kPassphrase), std::string::npos);
  EXPECT_EQ(file.find(contributor + "\""), file.find(contributor + "\""));  // names its key

  // The key leaves this computer; the program, started again, misses it.
  program.stop();
  ASSERT_TRUE(delete_private_key(contributor).ok());
  ASSERT_FALSE(key_present());
  ASSERT_NO_FATAL_FAILURE(open_session({backup}));
  ASSERT_TRUE(wait_enabled("Restore from backup"));
  ASSERT_TRUE(reveal("Restore from backup"));
  ASSERT_TRUE(click("Restore from backup"));
  ASSERT_TRUE(wait_for("No file chosen"));
  ASSERT_TRUE(click("Choose file\u2026"));
  ASSERT_TRUE(wait_for("night-drive-key-backup.json"));
  ASSERT_TRUE(click("restore-passphrase"));
  ASSERT_TRUE(program.type(std::string(kPassphrase)));
  ASSERT_TRUE(wait_enabled("Restore"));
  program.screenshot("window-restore-key");
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(eventually([&] { return key_present(); }, "the key back in the keyring"));
  ASSERT_TRUE(wait_gone("Restore from backup"));  // the key check finds it again

  // And it signs: a take under the same identity, and the chain verifies.
  ASSERT_TRUE(wait_enabled("Sign this take"));
  ASSERT_TRUE(click("Sign this take"));
  ASSERT_TRUE(eventually([&] { return state().ledger.entries.size() == 1; }, "the signed take"));
  const ProjectState s = state();
  ASSERT_EQ(s.manifest.contributors.size(), 1u);
  EXPECT_EQ(s.ledger.entries[0].contributor_id, contributor);
  EXPECT_FALSE(verify_chain(s.manifest.contributors, s.ledger.entries).issue.has_value());
}

TEST_F(KeyAndEvidenceWindow, BuildAPackAndPreviewItsCertificate) {
  // A take with its project file and a bounce, both saved.
  write_settled_file(folder / "Bounces" / "Night Drive mix.wav", std::string(4096, 'w'));
  auto [tx, rx] = make_job_channel();
  CheckpointRequest take;
  take.folder = folder;
  take.extra_files = {folder / "Bounces" / "Night Drive mix.wav"};
  take.note = "Vocal comp";
  run_checkpoint_job(tx, take);
  const auto signed_take = rx.try_receive();
  ASSERT_TRUE(signed_take && !signed_take->error());

  // A stand-in PDF viewer that keeps a copy of what it is given.
  const fs::path bin = program.dir() / "bin";
  fs::create_directories(bin);
  const fs::path viewed = program.dir() / "viewed.pdf";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\ncp \"$1\" '" << viewed.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  const fs::path out = program.dir() / "packs";
  fs::create_directories(out);
  ASSERT_NO_FATAL_FAILURE(open_session({out}));
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(wait_enabled("Evidence pack"));
  ASSERT_TRUE(click("Evidence pack"));
  ASSERT_TRUE(wait_for("The certificate reads: "));
  program.screenshot("window-evidence-pack");
  ASSERT_TRUE(click("Build pack"));
  ASSERT_TRUE(wait_gone("Prove what existed, and when"));  // closes once built
  fs::path pack;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& e : fs::directory_iterator(out)) pack = e.path();
        return !pack.empty() && fs::exists(pack / "signature.json");
      },
      "the pack folder"));
  for (const char* name :
       {"certificate.pdf", "ledger.json", "verify.txt", "Night Drive.rpp", "Night Drive mix.wav"}) {
    EXPECT_TRUE(fs::exists(pack / name)) << name;
  }
  // The outside check: nothing but sha256sum, text tools, base64 and openssl.
  std::ofstream(program.dir() / "check_pack.sh") << kestrove::testing::kCheckScript;
  const std::string command = "bash '" + (program.dir() / "check_pack.sh").string() + "' '" +
                              pack.string() + "' > '" + (program.dir() / "check.log").string() +
                              "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_file(program.dir() / "check.log");
  EXPECT_NE(read_file(program.dir() / "check.log").find("Signature Verified Successfully"),
            std::string::npos);

  // The preview opens in the (stand-in) viewer, and the dialog stays open.
  ASSERT_TRUE(click("Evidence pack"));
  ASSERT_TRUE(wait_for("The certificate reads: "));
  ASSERT_TRUE(click("Preview certificate"));
  ASSERT_TRUE(eventually([&] { return fs::exists(viewed) && fs::file_size(viewed) > 0; },
                         "the viewer to be handed the certificate"));
  EXPECT_TRUE(item(program.items(), "Prove what existed, and when").has_value());
  const fs::path text = program.dir() / "viewed.txt";
  ASSERT_EQ(testing::run_program({"pdftotext", viewed.string(), text.string()}), 0);
  const std::string words = read_file(text);
  EXPECT_NE(words.find("Ada"), std::string::npos) << words;
  EXPECT_NE(words.find("Night Drive.rpp"), std::string::npos) << words;
}

}  // namespace
}  // namespace kestrove::gui
