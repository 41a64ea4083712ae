#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/blob_store.h"
#include "core/sha256.h"
#include "core/time.h"
#include "jobs/checkpoint_job.h"
#include "jobs/storage_jobs.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

// ---- the retention rule ----

struct Ref {
  std::string path;
  std::string hash;
  std::uint64_t size = 0;
};

LedgerEntry take(const std::string& time, std::vector<Ref> refs) {
  LedgerEntry e;
  e.timestamp_local = time;
  for (const Ref& r : refs) {
    ContentReference c;
    c.sha256_hash = r.hash;
    c.byte_size = r.size;
    c.storage.location = "blob_store";
    c.storage.local_path = r.path;
    e.content_refs.push_back(c);
  }
  return e;
}

std::string h(char c) { return std::string(64, c); }

std::vector<std::string> hashes(const std::vector<StoredCopy>& copies) {
  std::vector<std::string> out;
  for (const StoredCopy& c : copies) out.push_back(c.sha256_hash);
  std::sort(out.begin(), out.end());
  return out;
}

RetentionPolicy policy(std::optional<std::uint32_t> days, std::optional<std::uint32_t> keep) {
  RetentionPolicy p;
  p.purge_blobs_older_than_days = days;
  p.always_keep_latest_versions = keep;
  return p;
}

class RemovableCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    objects_ = w_.dir() / "objects";
    fs::create_directories(objects_);
    for (char c : std::string("abcdefg")) write_file(objects_ / h(c), "copy");
  }
  std::vector<std::string> removable(const std::vector<LedgerEntry>& entries,
                                     const RetentionPolicy& p) {
    return hashes(select_removable_copies(entries, p, now_, objects_));
  }

  TakeWorld w_;
  fs::path objects_;
  const Timestamp now_ = parse_rfc3339("2025-06-01T00:00:00+00:00")->instant;
};

TEST_F(RemovableCopies, AgeAndKeepCountDecideWhatMayGo) {
  const std::vector<LedgerEntry> ledger{
      take("2025-01-01T00:00:00+00:00", {{"Song.rpp", h('a')}, {"mix.wav", h('b')}}),
      take("2025-02-01T00:00:00+00:00", {{"Song.rpp", h('c')}}),
      take("2025-03-01T00:00:00+00:00", {{"Song.rpp", h('d')}}),
      // Exactly at the 30-day cutoff, and after it.
      take("2025-05-02T00:00:00+00:00", {{"other.als", h('e')}}),
      take("2025-05-20T00:00:00+02:00", {{"other.als", h('f')}}),
      // A time that can't be read protects its copies.
      take("yesterday", {{"odd.wav", h('g')}}),
  };
  struct Case {
    std::optional<std::uint32_t> days, keep;
    std::vector<char> expected;
  };
  const std::vector<Case> cases{
      // No age: nothing, whatever the keep count.
      {std::nullopt, std::nullopt, {}},
      {std::nullopt, 5, {}},
      {30, std::nullopt, {'a', 'b', 'c', 'd'}},
      // The newest take of each file is kept, with every copy it names: the
      // first take is the newest of mix.wav, so Song.rpp's a stays too.
      {30, 1, {'c'}},
      {30, 2, {}},
      // More than a file has: all of them kept.
      {30, 50, {}},
      // Age 0: all but the future, the unreadable and the kept newest.
      {0, 1, {'c', 'e'}},
      {0, std::nullopt, {'a', 'b', 'c', 'd', 'e', 'f'}},
      // An age beyond any date: nothing is old enough.
      {std::numeric_limits<std::uint32_t>::max(), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (char x : c.expected) expected.push_back(h(x));
    EXPECT_EQ(removable(ledger, policy(c.days, c.keep)), expected)
        << (c.days ? std::to_string(*c.days) : "none") << " days, keep "
        << (c.keep ? std::to_string(*c.keep) : "none");
  }
}

TEST_F(RemovableCopies, SharedMissingAndOddlyNamedCopies) {
  const std::vector<LedgerEntry> ledger{
      take("2025-01-01T00:00:00+00:00", {{"a.wav", h('a'), 10}, {"b.wav", h('b')}}),
      take("2025-01-02T00:00:00+00:00",
           {{"a2.wav", h('a'), 99}, {"x.wav", h('z')}, {"bad.wav", "../objects/" + h('c')}}),
      take("2025-01-03T00:00:00+00:00", {{"a3.wav", h('a'), 7}}),
      // A recent take names b again: b is protected.
      take("2025-05-31T00:00:00+00:00", {{"b-again.wav", h('b')}}),
  };
  const auto copies = select_removable_copies(ledger, policy(30, std::nullopt), now_, objects_);
  // z has no file; "../objects/c…" is never joined to the folder.
  ASSERT_EQ(hashes(copies), std::vector<std::string>{h('a')});
  const StoredCopy& a = copies[0];
  EXPECT_EQ(a.byte_size, 10u);  // the first reference's size
  EXPECT_EQ(a.sources, (std::vector<CopySource>{{"2025-01-01T00:00:00+00:00", "a.wav"},
                                                {"2025-01-02T00:00:00+00:00", "a2.wav"},
                                                {"2025-01-03T00:00:00+00:00", "a3.wav"}}));
}

TEST_F(RemovableCopies, AnAgeReachingBeforeTheEarliestTimeSaturates) {
  const std::vector<LedgerEntry> ledger{take("0001-01-01T00:00:00+00:00", {{"a.wav", h('a')}})};
  const Timestamp early{std::numeric_limits<std::int64_t>::min() + 10, 0};
  EXPECT_TRUE(select_removable_copies(ledger, policy(std::numeric_limits<std::uint32_t>::max(), 0),
                                      early, objects_)
                  .empty());
}

// ---- the jobs on a session ----

// Dates a file back a minute, so a take does not wait for it to settle.
void settle(const fs::path& p) {
  const auto t = fs::last_write_time(p);
  fs::last_write_time(p, t - std::chrono::minutes(1));
}

// A session with copies and three takes of Song.rpp, each with other bytes.
struct StorageWorld {
  TakeWorld w;
  fs::path song;
  std::vector<std::string> versions{"version one", "version two, longer", "version three!"};

  StorageWorld() {
    song = w.session("song", true);
    for (const std::string& v : versions) sign(v);
  }
  void sign(const std::string& bytes) {
    write_file(song / "Song.rpp", bytes);
    settle(song / "Song.rpp");
    CheckpointRequest r;
    r.folder = song;
    EXPECT_TRUE(success<JobResult::Checkpointed>(run_job(run_checkpoint_job, r)).ok());
  }
  void set_policy(std::optional<std::uint32_t> days, std::optional<std::uint32_t> keep) {
    ProjectState s = w.load(song);
    s.config.retention_policy.purge_blobs_older_than_days = days;
    s.config.retention_policy.always_keep_latest_versions = keep;
    ASSERT_TRUE(write_project_config(s.paths.config_file, s.config).ok());
  }
  StorageReport report() {
    const JobResult r = run_job(run_storage_report_job, song);
    const auto& outcome = success<JobResult::StorageReport>(r);
    return outcome.ok() ? outcome.value() : StorageReport{};
  }
  std::uint64_t remove(std::vector<StoredCopy> copies) {
    const JobResult r = run_job(run_remove_copies_job, song, std::move(copies));
    const auto& outcome = success<JobResult::CopiesRemoved>(r);
    return outcome.ok() ? outcome.value() : 0;
  }
  bool has_copy(const std::string& bytes) {
    return fs::exists(w.load(song).paths.objects_dir / sha256_hex(bytes));
  }
};

TEST(StorageJobs, ReportThenRemoveFreesTheListedBytes) {
  StorageWorld sw;
  EXPECT_TRUE(sw.report().removable_copies.empty());  // no purge age yet

  sw.set_policy(0, 1);
  const StorageReport report = sw.report();
  std::uint64_t total = 0;
  for (const auto& v : sw.versions) total += v.size();
  EXPECT_EQ(report.stored_bytes, total);
  EXPECT_EQ(report.retention_policy.purge_blobs_older_than_days, 0u);
  std::vector<std::string> older{sha256_hex(sw.versions[0]), sha256_hex(sw.versions[1])};
  std::sort(older.begin(), older.end());
  ASSERT_EQ(hashes(report.removable_copies), older);

  EXPECT_EQ(sw.remove(report.removable_copies), sw.versions[0].size() + sw.versions[1].size());
  EXPECT_FALSE(sw.has_copy(sw.versions[0]));
  EXPECT_FALSE(sw.has_copy(sw.versions[1]));
  EXPECT_TRUE(sw.has_copy(sw.versions[2]));
  EXPECT_EQ(sw.report().stored_bytes, sw.versions[2].size());
  // Removing the same list again finds nothing left to free.
  EXPECT_EQ(sw.remove(report.removable_copies), 0u);
}

TEST(StorageJobs, ACopyThatATakeSinceTheReportNeedsIsKept) {
  StorageWorld sw;
  sw.set_policy(0, 1);
  const StorageReport report = sw.report();
  ASSERT_EQ(report.removable_copies.size(), 2u);
  // Signed again after the report: version one is the newest take now.
  sw.sign(sw.versions[0]);
  EXPECT_EQ(sw.remove(report.removable_copies), sw.versions[1].size());
  EXPECT_TRUE(sw.has_copy(sw.versions[0]));
  EXPECT_FALSE(sw.has_copy(sw.versions[1]));
}

// A take that finds its copy stored keeps none of its own: a removal that
// runs between its fingerprinting and its append must not take that copy.
TEST(StorageJobs, ARemovalWaitsForATakeThatReliesOnAStoredCopy) {
  StorageWorld sw;
  sw.set_policy(0, 1);
  const StorageReport report = sw.report();
  ASSERT_EQ(report.removable_copies.size(), 2u);

  // The take of version one, whose copy is stored and listed as removable,
  // pauses once it has fingerprinted the file.
  std::mutex m;
  std::condition_variable changed;
  bool paused = false, go_on = false;
  struct Unhook {
    ~Unhook() { set_take_file_hook({}); }
  } unhook;
  set_take_file_hook([&](const fs::path&) {
    std::unique_lock lock(m);
    paused = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return go_on; });
  });
  write_file(sw.song / "Song.rpp", sw.versions[0]);
  settle(sw.song / "Song.rpp");
  CheckpointRequest request;
  request.folder = sw.song;
  auto take = std::async(std::launch::async, [&] { return run_job(run_checkpoint_job, request); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return paused; }))
        << "the take never reached its pause";
  }

  // The removal starts while the take is paused, and waits for it.
  auto removal = std::async(std::launch::async, [&] { return sw.remove(report.removable_copies); });
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
      << "the removal did not wait for the take";
  {
    const std::lock_guard lock(m);
    go_on = true;
    changed.notify_all();
  }
  const JobResult taken = take.get();
  EXPECT_TRUE(success<JobResult::Checkpointed>(taken).ok());
  // Version one is the newest take now: only version two goes.
  EXPECT_EQ(removal.get(), sw.versions[1].size());

  // Every copy the ledger says is stored is there, but for the one the
  // removal was allowed to take.
  const ProjectState s = sw.w.load(sw.song);
  ASSERT_EQ(s.ledger.entries.size(), 4u);
  for (const LedgerEntry& e : s.ledger.entries) {
    for (const ContentReference& ref : e.content_refs) {
      if (ref.storage.location != "blob_store" || ref.sha256_hash == sha256_hex(sw.versions[1])) {
        continue;
      }
      EXPECT_TRUE(fs::exists(s.paths.objects_dir / ref.sha256_hash))
          << ref.storage.local_path << " " << ref.sha256_hash;
    }
  }
  EXPECT_TRUE(sw.has_copy(sw.versions[0]));
  EXPECT_TRUE(fs::exists(s.paths.store_dir / "objects.lock"));
}

// Takes that keep copies follow each other with no gap between them (three
// at once, each held a while after fingerprinting): a removal started meanwhile
// still gets its turn within its bound, and the takes go on after it.
TEST(StorageJobs, ARemovalIsNotStarvedByTakesThatFollowEachOtherBackToBack) {
  StorageWorld sw;
  sw.set_policy(0, 1);
  const StorageReport report = sw.report();
  ASSERT_EQ(report.removable_copies.size(), 2u);

  struct Unhook {
    ~Unhook() { set_take_file_hook({}); }
  } unhook;
  set_take_file_hook(
      [](const fs::path&) { std::this_thread::sleep_for(std::chrono::milliseconds(90)); });
  std::atomic<bool> stop{false};
  std::atomic<int> signed_takes{0}, failed_takes{0};
  std::vector<std::thread> takers;
  for (int k = 0; k < 3; ++k) {
    takers.emplace_back([&, k] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30 * k));
      while (!stop.load()) {
        CheckpointRequest r;
        r.folder = sw.song;
        const JobResult taken = run_job(run_checkpoint_job, r);
        ++(success<JobResult::Checkpointed>(taken).ok() ? signed_takes : failed_takes);
      }
    });
  }
  while (signed_takes.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const auto start = std::chrono::steady_clock::now();
  const JobResult removed = run_job(run_remove_copies_job, sw.song, report.removable_copies);
  const auto waited = std::chrono::steady_clock::now() - start;
  const int after_removal = signed_takes.load();
  const auto resumed = std::chrono::steady_clock::now();
  while (signed_takes.load() < after_removal + 3 &&
         std::chrono::steady_clock::now() - resumed < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.store(true);
  for (auto& t : takers) t.join();

  const auto& outcome = success<JobResult::CopiesRemoved>(removed);
  ASSERT_TRUE(outcome.ok()) << error_text(removed);
  EXPECT_LT(waited, std::chrono::seconds(10));
  // The newest take is of version three, whose copy stays; the older two go.
  EXPECT_EQ(outcome.value(), sw.versions[0].size() + sw.versions[1].size());
  EXPECT_GE(signed_takes.load(), after_removal + 3) << "the takes did not go on within 30 s";
  EXPECT_EQ(failed_takes.load(), 0);
}

// Copies left unfinished in the store (by a program that died during a take)
// are never counted, and are removed by the storage report and by the next
// take, whether it keeps copies or not. One that a take under way may still
// be writing, while that take holds the objects lock, is left alone.
TEST(StorageJobs, UnfinishedCopiesNoTakeIsWritingAreRemovedAndNeverCounted) {
  StorageWorld sw;
  const ProjectState s = sw.w.load(sw.song);
  const fs::path objects = s.paths.objects_dir;
  std::uint64_t total = 0;
  for (const auto& v : sw.versions) total += v.size();
  const std::string left = ".tmp-6f1d2c4e-8a9b-4c3d-9e2f-1a2b3c4d5e6f";
  const std::string unfinished(5000, 'x');

  {
    // A take under way in another program.
    auto under_way = lock_objects(s.paths, LockMode::Shared);
    ASSERT_TRUE(under_way.ok()) << under_way.error().display();
    write_file(objects / left, unfinished);
    EXPECT_EQ(sw.report().stored_bytes, total);
    sw.sign("a take alongside it");
    total += std::string("a take alongside it").size();
    EXPECT_TRUE(fs::exists(objects / left));
    EXPECT_EQ(sw.report().stored_bytes, total);
    EXPECT_TRUE(fs::exists(objects / left));
  }

  // That program is gone: its copy is left over.
  EXPECT_EQ(sw.report().stored_bytes, total);
  EXPECT_FALSE(fs::exists(objects / left));

  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    write_file(objects / left, unfinished);
    write_file(sw.song / "Song.rpp", keep ? "kept" : "fingerprinted only");
    settle(sw.song / "Song.rpp");
    CheckpointRequest r;
    r.folder = sw.song;
    r.keep_copies = keep;
    EXPECT_TRUE(success<JobResult::Checkpointed>(run_job(run_checkpoint_job, r)).ok());
    EXPECT_FALSE(fs::exists(objects / left));
  }
  EXPECT_EQ(sw.w.take_warnings(), "");
}

TEST(StorageJobs, OnlyConfirmedCopiesAreRemovedAndGoneOnesAreSkipped) {
  StorageWorld sw;
  sw.set_policy(0, 1);
  std::vector<StoredCopy> listed = sw.report().removable_copies;
  ASSERT_EQ(listed.size(), 2u);
  // The user confirms a list whose first copy vanished meanwhile, plus a
  // copy the policy protects and a name that is no object name.
  fs::remove(sw.w.load(sw.song).paths.objects_dir / listed[0].sha256_hash);
  listed.push_back(StoredCopy{sha256_hex(sw.versions[2]), {}, 1000});
  listed.push_back(StoredCopy{"../config.json", {}, 1000});
  EXPECT_EQ(sw.remove(listed), listed[1].byte_size);
  EXPECT_TRUE(sw.has_copy(sw.versions[2]));
  EXPECT_TRUE(fs::exists(sw.w.load(sw.song).paths.config_file));
}

TEST(StorageJobs, SavedSettingsRoundTripAndLeaveEverythingElseAsItIsNow) {
  StorageWorld sw;
  const StorageReport report = sw.report();
  RetentionPolicy chosen = report.retention_policy;
  chosen.store_blobs = false;
  chosen.purge_blobs_older_than_days = 30;
  chosen.always_keep_latest_versions = 2;

  // Since the report a take recorded a milestone and a check its verdict.
  ProjectState s = sw.w.load(sw.song);
  s.config.retention_policy.last_notified_milestone_gb = 20;
  s.config.verification_history.last_verified_ok = true;
  s.config.evidence_pack_builds.push_back("2025-01-01T00:00:00+00:00");
  ASSERT_TRUE(write_project_config(s.paths.config_file, s.config).ok());

  const JobResult r = run_job(run_save_storage_settings_job, sw.song, chosen);
  EXPECT_TRUE(success<JobResult::StorageSettingsSaved>(r).ok());
  ProjectConfig expected = s.config;
  expected.retention_policy.store_blobs = false;
  expected.retention_policy.purge_blobs_older_than_days = 30;
  expected.retention_policy.always_keep_latest_versions = 2;
  EXPECT_EQ(sw.w.load(sw.song).config, expected);
  EXPECT_EQ(sw.report().retention_policy, expected.retention_policy);

  // Cleared numbers are written as absent.
  chosen.purge_blobs_older_than_days.reset();
  chosen.always_keep_latest_versions.reset();
  ASSERT_TRUE(success<JobResult::StorageSettingsSaved>(
                  run_job(run_save_storage_settings_job, sw.song, chosen))
                  .ok());
  EXPECT_FALSE(sw.report().retention_policy.purge_blobs_older_than_days.has_value());
}

TEST(StorageJobs, ASessionThatCantBeLoadedFailsEveryJob) {
  TakeWorld w;
  const fs::path nowhere = w.dir() / "nowhere";
  fs::create_directories(nowhere);
  const std::string expected = error_text(run_job(run_storage_report_job, nowhere));
  EXPECT_NE(expected.find("is not a kestrove project"), std::string::npos) << expected;
  EXPECT_EQ(error_text(run_job(run_remove_copies_job, nowhere, std::vector<StoredCopy>{})),
            expected);
  EXPECT_EQ(error_text(run_job(run_save_storage_settings_job, nowhere, RetentionPolicy{})),
            expected);
}

}  // namespace
}  // namespace kestrove::gui::jobtest
