// Appends killed between the ledger's flush and the rename that puts the new
// manifest.json in place, the one moment a crash leaves the recorded head
// behind the ledger.
//
// This program is linked with -Wl,--wrap=rename: while a child process is
// armed, the first rename onto manifest.json made after the ledger has grown
// ends the process at once, as a power cut or a kill would.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "../session_test_util.h"
#include "core/chain_verify.h"
#include "core/ledger.h"
#include "core/manifest.h"

namespace {

// The ledger watched while armed, and its size when the process was armed.
std::atomic<bool> g_armed{false};
char g_ledger[4096];
off_t g_ledger_size_at_arm = 0;

bool ends_with(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

extern "C" {
int __real_rename(const char* from, const char* to);

int __wrap_rename(const char* from, const char* to) {
  if (g_armed.load() && ends_with(to, "/manifest.json")) {
    struct stat st;
    if (::stat(g_ledger, &st) == 0 && st.st_size > g_ledger_size_at_arm) ::_exit(9);
  }
  return __real_rename(from, to);
}
}

namespace kestrove {
namespace {

using testing::TestSession;

constexpr int kKilled = 9;

WorkManifest on_disk_manifest(TestSession& s) {
  return parse_work_manifest(testing::read_text(s.paths().manifest_file)).value();
}

// Runs one append in a child process armed to die between the ledger's flush
// and the manifest's rename; returns the child's exit status.
int killed_append(TestSession& s, const std::string& note) {
  const std::string ledger = s.paths().ledger_file.string();
  std::snprintf(g_ledger, sizeof g_ledger, "%s", ledger.c_str());
  struct stat st;
  g_ledger_size_at_arm = ::stat(g_ledger, &st) == 0 ? st.st_size : 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_armed.store(true);
    // The manifest as this process last loaded it.
    WorkManifest manifest = on_disk_manifest(s);
    EntryDraft d;
    d.notes = note;
    (void)append_entry(s.paths(), manifest, s.owner().contributor.contributor_id, s.owner().key,
                       std::move(d));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session of two entries, then two appends killed one after the other.
// The parameter is the length of the first killed entry's note: a short one,
// and one that makes its line longer than 16 MiB (as a long note does, or a
// take of some 60,000 files), far more than the ledger's end is read in at
// once.
class KilledAppend : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.append("first").ok());
    ASSERT_TRUE(s.append("second").ok());
    two_entries = std::filesystem::file_size(s.paths().ledger_file);
    ASSERT_EQ(killed_append(s, std::string(GetParam(), 'n')), kKilled);
    ASSERT_EQ(killed_append(s, "killed twice"), kKilled);
  }

  TestSession s;
  std::uintmax_t two_entries = 0;  // the ledger's length before the kills
};

INSTANTIATE_TEST_SUITE_P(FirstKilledNote, KilledAppend, ::testing::Values(11, 17 << 20),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return info.param < (16 << 20) ? "Short" : "LongerThan16MiB";
                         });

TEST_P(KilledAppend, TwoKillsInARowLeaveTheHeadAtMostOneEntryBehind) {
  auto read = read_ledger(s.paths().ledger_file);
  ASSERT_TRUE(read.ok()) << read.error().message();
  const auto& entries = read->entries;
  ASSERT_EQ(entries.size(), 4u);
  WorkManifest manifest = on_disk_manifest(s);
  // The second append moved the head past the first kill's entry before it
  // wrote its own: only the entry of the last kill is unrecorded.
  EXPECT_EQ(manifest.current_sequence, 3u);
  EXPECT_EQ(manifest.current_head_hash, entries[2].entry_hash);

  // One append then brings the head to the ledger's last entry.
  auto next = append_entry(s.paths(), manifest, s.owner().contributor.contributor_id, s.owner().key,
                           EntryDraft{});
  ASSERT_TRUE(next.ok()) << next.error().display();
  read = read_ledger(s.paths().ledger_file);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->entries.size(), 5u);
  manifest = on_disk_manifest(s);
  EXPECT_EQ(manifest.current_sequence, 5u);
  EXPECT_EQ(manifest.current_head_hash, read->entries.back().entry_hash);
  const VerifyReport report = verify_chain_and_head(manifest, read->entries);
  EXPECT_FALSE(report.issue.has_value()) << fmt_chain_issue(*report.issue);
}

// The lines of the two killed appends taken off the ledger's end leave a
// trace: the head recorded when the second one started names the first one's
// entry, which the ledger no longer holds. Verifying reports it, and an
// append refuses to write over their places.
TEST_P(KilledAppend, DroppingTheLinesOfTwoKilledAppendsIsReported) {
  const std::filesystem::path& ledger = s.paths().ledger_file;
  std::filesystem::resize_file(ledger, two_entries);
  auto read = read_ledger(ledger);
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read->entries.size(), 2u);
  WorkManifest manifest = on_disk_manifest(s);
  const VerifyReport report = verify_chain_and_head(manifest, read->entries);
  ASSERT_TRUE(report.issue.has_value()) << "the dropped lines pass verification";
  EXPECT_EQ(report.issue->kind, ChainIssue::Kind::LedgerEndsBeforeManifestHead);

  auto next = append_entry(s.paths(), manifest, s.owner().contributor.contributor_id, s.owner().key,
                           EntryDraft{});
  ASSERT_FALSE(next.ok()) << "appended where the dropped lines were";
  EXPECT_NE(
      next.error().display().find("the ledger ends before the head recorded in manifest.json"),
      std::string::npos)
      << next.error().display();
  EXPECT_EQ(std::filesystem::file_size(ledger), two_entries);
}

}  // namespace
}  // namespace kestrove
