#include "core/session_check.h"

#include <gtest/gtest.h>

#include "core/pointer_file.h"
#include "core/store_paths.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

constexpr char kWorkId[] = "0b4a3c8e-2f4d-4d6b-9a51-7c1e2d3f4a5b";

LedgerEntry entry(std::uint64_t position, std::optional<DawContext> daw = std::nullopt) {
  LedgerEntry e;
  e.entry_id = "e" + std::to_string(position);
  e.contributor_id = "c";
  e.causal_position = position;
  e.timestamp_local = "2026-01-0" + std::to_string(position + 1) + "T10:00:00+01:00";
  e.daw_context = std::move(daw);
  return e;
}

std::string line(const LedgerEntry& e) { return serialize_ledger_entry(e) + "\n"; }

// A registered session: folder with its pointer, store folder with a ledger.
class SessionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    ASSERT_TRUE(write_pointer_file(folder / ".kestrove", kWorkId).ok());
    fs::create_directories(store_dir);
  }
  std::variant<SessionFolderStatus, std::string> check() {
    return check_session_folder(RegistryEntry{kWorkId, folder.string(), std::nullopt, "t"});
  }
  std::string reason() {
    auto r = check();
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "<status>";
  }
  SessionFolderStatus status() {
    auto r = check();
    EXPECT_TRUE(std::holds_alternative<SessionFolderStatus>(r))
        << (std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "");
    return std::holds_alternative<SessionFolderStatus>(r) ? std::get<SessionFolderStatus>(r)
                                                          : SessionFolderStatus{};
  }

  TempDir t;
  ScopedEnv home{"KESTROVE_HOME", (t / "store").string()};
  fs::path folder = t / "Song A";
  fs::path store_dir = t / "store" / "projects" / kWorkId;
};

TEST_F(SessionCheck, ReasonTexts) {
  EXPECT_EQ(std::get<SessionFolderStatus>(check()), SessionFolderStatus{});

  // The store folder gone, or a plain file in its place.
  fs::remove_all(store_dir);
  const std::string missing = "central store missing at " + store_dir.string();
  EXPECT_EQ(reason(), missing);
  write_text(store_dir, "x");
  EXPECT_EQ(reason(), missing);
  fs::remove(store_dir);
  fs::create_directories(store_dir);

  ASSERT_TRUE(write_pointer_file(folder / ".kestrove", "other-work").ok());
  EXPECT_EQ(reason(),
            std::string("the pointer at this path now links to a different project (work_id "
                        "other-work, expected ") +
                kWorkId + ")");

  write_text(folder / ".kestrove", "{not json");
  const std::string r = reason();
  const std::string prefix = "pointer file unreadable: pointer file " +
                             (folder / ".kestrove").string() +
                             " is malformed (if it was hand-edited, that's likely why): ";
  EXPECT_EQ(r.rfind(prefix, 0), 0u) << r;
  EXPECT_GT(r.size(), prefix.size());

  const std::string no_pointer =
      "no .kestrove pointer file found at this path (folder moved, renamed, or de-init'd by hand)";
  fs::remove(folder / ".kestrove");
  EXPECT_EQ(reason(), no_pointer);
  fs::create_directory(folder / ".kestrove");  // a folder is no pointer file
  EXPECT_EQ(reason(), no_pointer);
  fs::remove_all(folder);
  EXPECT_EQ(reason(), no_pointer);
}

TEST_F(SessionCheck, UnresolvableStoreLocation) {
  // A work_id that is no plain path component can't name a store folder.
  ASSERT_TRUE(write_pointer_file(folder / ".kestrove", "..").ok());
  auto r = check_session_folder(RegistryEntry{"..", folder.string(), std::nullopt, "t"});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r).rfind("could not resolve central store location: ", 0), 0u)
      << std::get<std::string>(r);
}

TEST_F(SessionCheck, SummaryOfTheLedgerAndTheSavedCopies) {
  fs::create_directories(store_dir / "objects");
  write_text(store_dir / "objects" / std::string(64, 'a'), std::string(1000, 'x'));
  write_text(store_dir / "objects" / std::string(64, 'b'), std::string(24, 'x'));
  write_text(store_dir / "ledger.jsonl",
             line(entry(0, DawContext{"Reaper", "linux"})) + line(entry(1)) +
                 line(entry(2, DawContext{std::nullopt, "linux"})) + "{\"entry_id\":\"e3\",\"con");
  SessionFolderStatus s = status();
  EXPECT_EQ(s.take_count, 3u);
  EXPECT_EQ(s.last_timestamp, std::optional<std::string>("2026-01-03T10:00:00+01:00"));
  EXPECT_EQ(s.last_daw_name, std::optional<std::string>("Reaper"));
  EXPECT_EQ(s.saved_copies_bytes, 1024u);

  // A malformed line that is not the last: figures from the ledger drop to
  // nothing, the folder still links.
  write_text(store_dir / "ledger.jsonl", line(entry(0)) + "garbage\n" + line(entry(2)));
  s = status();
  EXPECT_EQ(s.take_count, 0u);
  EXPECT_EQ(s.last_timestamp, std::nullopt);
  EXPECT_EQ(s.last_daw_name, std::nullopt);
  EXPECT_EQ(s.saved_copies_bytes, 1024u);

  // No objects folder and no ledger.
  fs::remove_all(store_dir / "objects");
  fs::remove(store_dir / "ledger.jsonl");
  EXPECT_EQ(status(), SessionFolderStatus{});
}

TEST(LastDawName, NewestEntryNamingADaw) {
  EXPECT_EQ(last_daw_name({}), std::nullopt);
  EXPECT_EQ(last_daw_name({entry(0), entry(1, DawContext{std::nullopt, "linux"})}), std::nullopt);
  EXPECT_EQ(last_daw_name({entry(0, DawContext{"Ableton Live", "linux"}),
                           entry(1, DawContext{"Reaper", "linux"}), entry(2)}),
            std::optional<std::string>("Reaper"));
}

}  // namespace
}  // namespace kestrove
