// A known passphrase and the keys a session has held go through backup,
// restore, a move to a new machine and an identity recovery, failures
// included. Neither may then be found in clear in anything the jobs printed,
// sent back or wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/key_store.h"
#include "core/sha256.h"
#include "jobs/checkpoint_job.h"
#include "jobs/key_backup_job.h"
#include "jobs/key_restore_jobs.h"
#include "jobs/new_machine_jobs.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

constexpr std::string_view kCanary = "canary-passphrase-5e1b7c";

// Sends what is written to a file descriptor into a file while it lives.
class FdCapture {
 public:
  FdCapture(int fd, const fs::path& file) : fd_(fd), saved_(::dup(fd)) {
    std::fflush(nullptr);
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(out, fd_);
    ::close(out);
  }
  ~FdCapture() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// The forms a secret could leak in: as typed, and for a key text also its
// seed's bytes and their hexadecimal form.
std::vector<std::string> leak_forms(const std::string& secret, bool is_key) {
  std::vector<std::string> forms{secret};
  if (is_key) {
    auto seed = base64_decode(secret);
    EXPECT_TRUE(seed.ok());
    if (seed.ok()) {
      forms.emplace_back(seed->begin(), seed->end());
      forms.push_back(hex_lower(seed->data(), seed->size()));
    }
  }
  return forms;
}

TEST(SecretCanary, NoPassphraseOrKeyInClearInOutputResultsOrFiles) {
  std::vector<std::string> texts;  // everything sent back or printed
  std::vector<std::string> keys;   // every key text the session held
  const auto note = [&](const JobResult& r) {
    texts.push_back(error_text(r));
    std::visit(
        [&](const auto& v) {
          if constexpr (requires { v.result.value().detail; }) {
            if (v.result.ok()) {
              texts.push_back(v.result.value().message);
              texts.push_back(v.result.value().detail);
            }
          }
        },
        r.value);
  };

  TakeWorld w;
  const fs::path captured = w.dir() / "captured";
  fs::create_directories(captured);
  {
    FdCapture out(1, captured / "stdout");
    FdCapture err(2, captured / "stderr");

    const fs::path song = w.session("song", true);
    write_file(song / "Song.rpp", "project");
    CheckpointRequest take;
    take.folder = song;
    note(run_job(run_checkpoint_job, take));
    const std::string first = w.load(song).manifest.contributors.at(0).contributor_id;
    keys.push_back(w.stored_key(first).value());

    const fs::path file = w.dir() / "backups" / "song-key-backup.json";
    note(run_job(run_export_key_backup_job, KeyFileRequest{song, file, SecretBuffer(kCanary)}));
    ASSERT_TRUE(delete_private_key(first).ok());
    note(run_job(run_restore_key_job, KeyFileRequest{song, file, SecretBuffer("wrong one")}));
    note(run_job(run_restore_key_job, KeyFileRequest{song, file, SecretBuffer(kCanary)}));
    ASSERT_EQ(w.stored_key(first), keys[0]);

    note(run_job(run_new_device_job, NewMachineRequest{song, "laptop", false}));
    w.keys.inject_failure(FakeCredentialStore::Op::Delete,
                          CredentialError::platform_failure("locked"));
    note(run_job(run_new_device_job, NewMachineRequest{song, std::nullopt, true}));
    w.keys.inject_failure(FakeCredentialStore::Op::Delete, std::nullopt);
    note(run_job(run_recover_identity_job, RecoverIdentityRequest{song, "Bea"}));  // refused
    for (const Contributor& c : w.load(song).manifest.contributors) {
      if (auto k = w.stored_key(c.contributor_id)) {
        keys.push_back(*k);
        ASSERT_TRUE(delete_private_key(c.contributor_id).ok());
      }
    }
    note(run_job(run_recover_identity_job, RecoverIdentityRequest{song, "Bea"}));
    const WorkManifest m = w.load(song).manifest;
    keys.push_back(w.stored_key(m.contributors.back().contributor_id).value());
    // A backup of the new key too, and the backup of a session without key.
    note(run_job(run_export_key_backup_job,
                 KeyFileRequest{song, w.dir() / "backups" / "second.json", SecretBuffer(kCanary)}));
    ASSERT_TRUE(w.verifies(song));
  }
  texts.push_back(w.take_warnings());
  texts.push_back(w.take_output());
  ASSERT_GE(keys.size(), 4u);

  std::vector<std::pair<std::string, std::string>> haystacks;  // (where, content)
  for (size_t i = 0; i < texts.size(); ++i) {
    haystacks.emplace_back("job text " + std::to_string(i), texts[i]);
  }
  for (const auto& e : fs::recursive_directory_iterator(w.dir())) {
    if (e.is_regular_file()) haystacks.emplace_back(e.path().string(), read_file_text(e.path()));
  }
  ASSERT_GT(haystacks.size(), 10u);

  std::vector<std::string> needles = leak_forms(std::string(kCanary), false);
  for (const std::string& k : keys) {
    for (auto& f : leak_forms(k, true)) needles.push_back(std::move(f));
  }
  for (const auto& [where, content] : haystacks) {
    for (const std::string& needle : needles) {
      EXPECT_EQ(content.find(needle), std::string::npos) << "a secret in clear in " << where;
    }
  }
}

}  // namespace
}  // namespace kestrove::gui::jobtest
