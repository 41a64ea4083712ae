// Appending under contention and under abrupt process death.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <thread>

#include "core/chain_verify.h"
#include "core/entry_builder.h"
#include "core/ledger.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/project_state.h"
#include "session_test_util.h"

namespace kestrove {
namespace {

using testing::read_text;
using testing::TestSession;

WorkManifest manifest_on_disk(const TestSession& s) {
  auto m = parse_work_manifest(read_text(s.paths().manifest_file));
  EXPECT_TRUE(m.ok());
  return m.ok() ? m.value() : WorkManifest{};
}

// Appends `count` entries from a private copy of the manifest. The writers
// loop without pause, so the one that just released the lock often takes it
// again at once while the others sleep between polls: on a busy machine a
// waiter can pass the usual 10 seconds. The wait is made long here, since this
// test is about the chain the writers leave, not about giving up.
bool append_many(TestSession& s, WorkManifest manifest, const std::string& tag, int count) {
  constexpr std::chrono::minutes kPatientWait{5};
  for (int i = 0; i < count; ++i) {
    EntryDraft d;
    d.notes = tag + "-" + std::to_string(i);
    auto e = append_entry(s.paths(), manifest, s.owner().contributor.contributor_id, s.owner().key,
                          std::move(d), kPatientWait);
    if (!e.ok()) {
      ADD_FAILURE() << e.error().display();
      return false;
    }
  }
  return true;
}

// In a child process: appends entries noted `note(i)` from `manifest` until
// it is killed, writing each returned entry's hash to `fd`.
[[noreturn]] void append_until_killed(TestSession& s, WorkManifest manifest, int fd,
                                      const std::function<std::string(int)>& note) {
  for (int i = 0;; ++i) {
    EntryDraft d;
    d.notes = note(i);
    auto e = append_entry(s.paths(), manifest, s.owner().contributor.contributor_id, s.owner().key,
                          std::move(d));
    if (!e.ok()) ::_exit(3);
    if (::write(fd, e->entry_hash.data(), 64) != 64) ::_exit(4);
  }
}

// Runs `writer(fd)` in a child process and kills it after `delay`; adds the
// hashes it wrote to `fd` before it died to `reported`. Fails when the child
// was not killed (it exited by itself, with the status it chose).
::testing::AssertionResult kill_writer_after(const std::function<void(int fd)>& writer,
                                             std::chrono::microseconds delay,
                                             std::set<std::string>& reported) {
  int fds[2];
  if (::pipe(fds) != 0) return ::testing::AssertionFailure() << "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    writer(fds[1]);
    ::_exit(5);
  }
  ::close(fds[1]);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  const bool reaped = ::waitpid(pid, &status, 0) == pid;
  char buf[64];
  while (::read(fds[0], buf, sizeof buf) == 64) reported.insert(std::string(buf, 64));
  ::close(fds[0]);
  if (!reaped) return ::testing::AssertionFailure() << "the child could not be waited for";
  if (!WIFSIGNALED(status)) {
    return ::testing::AssertionFailure() << "child exited with " << WEXITSTATUS(status);
  }
  return ::testing::AssertionSuccess();
}

TEST(AppendEntryConcurrency, ThreadsAndProcessesLeaveOneValidChain) {
  constexpr int kEach = 50;
  constexpr int kThreads = 8;
  constexpr int kProcesses = 2;
  TestSession s;
  const WorkManifest start = s.manifest();

  // Children first: fork before this process starts any thread.
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(append_many(s, start, "p" + std::to_string(p), kEach) ? 0 : 1);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { append_many(s, start, "t" + std::to_string(t), kEach); });
  }
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  constexpr size_t kTotal = kEach * (kThreads + kProcesses);
  auto read = read_ledger(s.paths().ledger_file);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->incomplete_tail.has_value());
  ASSERT_EQ(read->entries.size(), kTotal);
  const VerifyReport report = verify_chain(start.contributors, read->entries);
  EXPECT_FALSE(report.issue.has_value()) << fmt_chain_issue(*report.issue);
  EXPECT_EQ(report.verified_count, kTotal);
  std::set<std::string> notes;
  for (const auto& e : read->entries) notes.insert(e.notes.value_or(""));
  EXPECT_EQ(notes.size(), kTotal);  // every append landed once

  const WorkManifest m = manifest_on_disk(s);
  EXPECT_EQ(m.current_sequence, kTotal);
  EXPECT_EQ(m.current_head_hash, report.head_hash);
}

// A child appends in a loop and reports each returned entry's hash through a
// pipe; it is killed at a random moment. Whatever it left, reading and tail
// repair must give a valid chain holding every reported entry.
TEST(AppendEntryCrash, KilledWriterLeavesARepairableChainWithEveryReturnedEntry) {
  TestSession s;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(500, 40'000);
  std::set<std::string> reported;
  std::ostream discard(nullptr);

  auto load_state = [&]() -> ProjectState {
    auto read = read_ledger(s.paths().ledger_file);
    EXPECT_TRUE(read.ok());
    return ProjectState{ProjectConfig{}, s.paths(), manifest_on_disk(s),
                        read.ok() ? std::move(read).value() : LedgerRead{}};
  };

  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(kill_writer_after(
        [&](int fd) {
          ProjectState state = load_state();
          if (!repair_ledger_tail(state, discard).ok()) ::_exit(2);
          append_until_killed(s, state.manifest, fd, [&](int i) {
            return "round " + std::to_string(round) + " entry " + std::to_string(i);
          });
        },
        std::chrono::microseconds(delay_us(rng)), reported));

    // A kill rarely lands inside one write(2); leave the two torn forms a
    // power cut can leave as well: half a line, or a line without its line
    // feed.
    std::string ledger = read_text(s.paths().ledger_file);
    if (round % 3 == 1) {
      testing::write_text(s.paths().ledger_file, ledger + "{\"entry_id\":\"torn");
    } else if (round % 3 == 2 && !ledger.empty() && ledger.back() == '\n') {
      ledger.pop_back();
      testing::write_text(s.paths().ledger_file, ledger);
    }

    ProjectState state = load_state();
    ASSERT_TRUE(repair_ledger_tail(state, discard).ok());
    auto read = read_ledger(s.paths().ledger_file);
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_FALSE(read->incomplete_tail.has_value());
    const VerifyReport report = verify_chain(s.manifest().contributors, read->entries);
    ASSERT_FALSE(report.issue.has_value())
        << "round " << round << ": " << fmt_chain_issue(*report.issue);
    std::set<std::string> present;
    for (const auto& e : read->entries) present.insert(e.entry_hash);
    for (const auto& h : reported) ASSERT_TRUE(present.count(h)) << "round " << round << ": " << h;
  }
  EXPECT_GT(reported.size(), 0u);
}

// The same with long notes of one-, two-, three- and four-byte characters,
// and torn tails cut at a random byte, so inside a character, or left as NUL
// bytes: after every kill the session loads, repairs and verifies up to the
// head manifest.json records, holding every entry that was returned.
TEST(AppendEntryCrash, KilledWritesOfLongNonAsciiNotesAlwaysLoadAfterRepair) {
  TestSession s;
  ASSERT_TRUE(write_pointer_file(s.paths().pointer_file, s.manifest().work_id).ok());
  ASSERT_TRUE(write_project_config(s.paths().config_file, default_project_config()).ok());
  std::mt19937 rng(20260213);
  std::uniform_int_distribution<int> delay_us(500, 30'000);
  std::string note;
  while (note.size() < 4000) note += "caf\u00e9 \u20ac \U0001D11E \u00e9\u00e8 ";
  std::set<std::string> reported;
  std::ostream discard(nullptr);

  auto load_repaired = [&](const std::string& where) -> std::optional<ProjectState> {
    auto state = load_project_state(s.paths().folder);
    if (!state.ok()) {
      ADD_FAILURE() << where << ": " << state.error().display();
      return std::nullopt;
    }
    auto repaired = repair_ledger_tail(state.value(), discard);
    if (!repaired.ok()) {
      ADD_FAILURE() << where << ": " << repaired.error().display();
      return std::nullopt;
    }
    state = load_project_state(s.paths().folder);
    if (!state.ok() || state->ledger.incomplete_tail) {
      ADD_FAILURE() << where << ": does not load cleanly after the repair";
      return std::nullopt;
    }
    return std::move(state).value();
  };

  for (int round = 0; round < 12; ++round) {
    const std::string where = "round " + std::to_string(round);
    ASSERT_TRUE(kill_writer_after(
        [&](int fd) {
          auto state = load_project_state(s.paths().folder);
          if (!state.ok() || !repair_ledger_tail(state.value(), discard).ok()) ::_exit(2);
          append_until_killed(s, state->manifest, fd, [&](int i) {
            return std::to_string(round) + "/" + std::to_string(i) + " " + note;
          });
        },
        std::chrono::microseconds(delay_us(rng)), reported))
        << where;

    // The torn forms a power cut leaves of the next line: cut at a random
    // byte of a line like the others, or that cut followed by NUL bytes.
    std::string ledger = read_text(s.paths().ledger_file);
    const size_t last_start = ledger.rfind('\n', ledger.size() - 2);
    if (round % 2 == 1 && !ledger.empty() && last_start != std::string::npos) {
      const std::string like = ledger.substr(last_start + 1);
      std::uniform_int_distribution<size_t> at(1, like.size() - 2);
      std::string torn = like.substr(0, at(rng));
      if (round % 4 == 3) torn += std::string(24, '\0');
      testing::write_text(s.paths().ledger_file, ledger + torn);
    }

    auto state = load_repaired(where);
    ASSERT_TRUE(state.has_value());
    const VerifyReport report = verify_chain_and_head(state->manifest, state->ledger.entries);
    ASSERT_FALSE(report.issue.has_value()) << where << ": " << fmt_chain_issue(*report.issue);
    std::set<std::string> present;
    for (const auto& e : state->ledger.entries) present.insert(e.entry_hash);
    for (const auto& h : reported) ASSERT_TRUE(present.count(h)) << where << ": " << h;
  }
  EXPECT_GT(reported.size(), 0u);
}

}  // namespace
}  // namespace kestrove
