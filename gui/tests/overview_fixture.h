#pragma once
// A studio folder of sessions for the overview's tests: sessions made with
// init_project and append_entry beside each other, then given the ages,
// checks, keys and saved copies a test needs, with untracked folders beside
// them.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ledger.h"
#include "core/manifest.h"
#include "core/project_config.h"
#include "core/store_file.h"
#include "core/time.h"
#include "core/utf8.h"
#include "job_test_util.h"
#include "views/overview/overview_summary.h"

namespace kestrove::gui::testing {

// Sunday 15 March 2026, 12:00 UTC: the "now" every figure is measured from,
// unless a test gives another.
inline constexpr Timestamp kNow{1'773'576'000, 0};
inline constexpr std::int64_t kDay = 86'400;

inline Timestamp days_before(double days, Timestamp now = kNow) {
  const auto nanos = static_cast<std::int64_t>(days * kDay * 1e9);
  std::int64_t secs = now.seconds - nanos / 1'000'000'000;
  std::int64_t rest = -(nanos % 1'000'000'000);
  if (rest < 0) {
    rest += 1'000'000'000;
    --secs;
  }
  return Timestamp{secs, static_cast<std::uint32_t>(rest)};
}

// A stored time `days` before now, written in +01:00 as the store would.
inline std::string ago(double days, Timestamp now = kNow) {
  return format_rfc3339(ZonedTime{days_before(days, now), 3600});
}

inline void set_mtime(const fs::path& file, Timestamp t) {
  const timespec times[2] = {{t.seconds, static_cast<long>(t.nanos)},
                             {t.seconds, static_cast<long>(t.nanos)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

inline ContentReference ref(ContentType type, std::string hash, std::uint64_t size) {
  ContentReference r;
  r.ref_id = "r-" + hash.substr(0, 8);
  r.content_type = type;
  r.sha256_hash = std::move(hash);
  r.byte_size = size;
  r.storage = ContentStorage{"blob_store", "file", false};
  return r;
}

inline std::string hex(char c) { return std::string(64, c); }

// The local time zone is UTC for every figure here; restored afterwards.
class UtcZone {
 public:
  UtcZone() {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

struct Take {
  double days_ago;
  std::vector<ContentReference> refs;
};

// Sessions beside each other in one studio folder, made with init_project and
// append_entry, then given the ages a test needs. A new session is healthy:
// registered 60 days ago, checked yesterday, its key backed up.
class Studio {
 public:
  explicit Studio(Timestamp now = kNow) : now_(now) {}

  Timestamp now() const { return now_; }
  // A stored time `days` before this studio's now.
  std::string ago(double days) const { return testing::ago(days, now_); }
  Timestamp days_before(double days) const { return testing::days_before(days, now_); }

  fs::path studio() const { return world.dir() / "studio"; }

  fs::path add(const std::string& name) {
    const fs::path folder = world.folder("studio/" + name);
    const InitOutcome made = world.make_session(folder, name);
    store_dirs_[name] = made.store_dir;
    work_ids_[name] = made.work_id;
    registered(name, ago(60));
    verified(name, ago(1), true, std::nullopt);
    key(name, ago(100), ago(99));
    return folder;
  }

  fs::path store_dir(const std::string& name) { return store_dirs_.at(name); }

  // Appends the takes, oldest first, then dates each one `days_ago`.
  void takes(const std::string& name, const std::vector<Take>& takes) {
    const fs::path folder = world.dir() / "studio" / name;
    ProjectState state = load_project_state(folder).value();
    SigningIdentity id = find_signing_key(state.manifest.contributors).value();
    SigningKey signing = parse_signing_key(id.private_key.view()).value();
    for (const Take& t : takes) {
      EntryDraft draft;
      draft.content_refs = t.refs;
      ASSERT_TRUE(append_entry(state.paths, state.manifest, id.contributor.contributor_id, signing,
                               std::move(draft))
                      .ok());
    }
    std::vector<std::string> times;
    for (const Take& t : takes) times.push_back(ago(t.days_ago));
    redate(name, times);
  }

  // Gives the ledger's entries these times, in order.
  void redate(const std::string& name, const std::vector<std::string>& times) {
    const fs::path ledger = store_dir(name) / "ledger.jsonl";
    LedgerRead read = read_ledger(ledger).value();
    ASSERT_EQ(read.entries.size(), times.size());
    std::string text;
    for (std::size_t i = 0; i < times.size(); ++i) {
      read.entries[i].timestamp_local = times[i];
      text += serialize_ledger_entry(read.entries[i]) + "\n";
    }
    write_text(ledger, text);
  }

  // Sets every content reference's recorded size, as a ledger written by
  // another tool may hold sizes the entry hash of this one refuses to sign.
  void resize(const std::string& name, std::uint64_t byte_size) {
    const fs::path ledger = store_dir(name) / "ledger.jsonl";
    LedgerRead read = read_ledger(ledger).value();
    std::string text;
    for (LedgerEntry& e : read.entries) {
      for (ContentReference& r : e.content_refs) r.byte_size = byte_size;
      text += serialize_ledger_entry(e) + "\n";
    }
    write_text(ledger, text);
  }

  void verified(const std::string& name, std::optional<std::string> at, std::optional<bool> ok,
                std::optional<std::string> detail) {
    change_config(name, [&](ProjectConfig& c) {
      c.verification_history = VerificationHistory{at, ok, detail};
    });
  }

  void packs(const std::string& name, std::vector<std::string> built) {
    change_config(name, [&](ProjectConfig& c) { c.evidence_pack_builds = built; });
  }

  void key(const std::string& name, std::string created, std::optional<std::string> backed_up) {
    const fs::path file = store_dir(name) / "manifest.json";
    WorkManifest m = parse_work_manifest(read_text(file)).value();
    m.contributors.back().key_created_at = created;
    m.contributors.back().key_backed_up_at = backed_up;
    ASSERT_TRUE(write_manifest(file, m).ok());
  }

  void registered(const std::string& name, std::string at) {
    Registry r = world.registry();
    for (RegistryEntry& row : r.projects) {
      if (row.work_id == work_ids_.at(name)) row.registered_at = at;
    }
    ASSERT_TRUE(save_registry(world.registry_file(), r).ok());
  }

  // A saved copy in the session's object store.
  void object(const std::string& name, const std::string& file_name) {
    fs::create_directories(store_dir(name) / "objects");
    write_text(store_dir(name) / "objects" / file_name, "copy");
  }

  OverviewSummary compute(std::vector<fs::path> ignored = {}, unsigned threads = 0) {
    return compute_overview_summary(
        OverviewInputs{world.store(), std::move(ignored), now_, threads});
  }

  UtcZone zone;
  JobWorld world;

 private:
  template <class F>
  void change_config(const std::string& name, F&& change) {
    const fs::path file = store_dir(name) / "config.json";
    ProjectConfig c = deserialize_project_config(read_text(file), file).value();
    change(c);
    ASSERT_TRUE(write_project_config(file, c).ok());
  }

  Timestamp now_;
  std::map<std::string, fs::path> store_dirs_;
  std::map<std::string, std::string> work_ids_;
};

}  // namespace kestrove::gui::testing
