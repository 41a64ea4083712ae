/*
 * Runs the session jobs (create, open, untrack, rename, re-link, verify, delete) against a
 * JobWorld and compares the returned JobResult, the registry, the files on disk and the warning
 * text with what is expected. The first test is a table in which each case gets a world of its
 * own, runs its job, and only then has its error text worked out and its effects checked. The
 * second takes a single session through open, rename, move, re-link and delete, so each step
 * starts from the state the one before left. The third repeats the delete job with a different
 * step made to fail each time.
 */
#include "jobs/session_list_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/chain_verify.h"
#include "core/ledger.h"
#include "core/pointer_file.h"
#include "core/registry_ops.h"
#include "core/session_check.h"
#include "core/store_paths.h"
#include "core/utf8.h"
#include "job_test_util.h"
#include "jobs/creation_jobs.h"
#include "jobs/verification_jobs.h"

namespace kestrove::gui {
namespace {

using namespace testing;

// The expected text is spelled out here rather than taken from the code under test. Open and
// delete report it as it is, while re-link puts its own sentence in front.
std::string not_a_session(const fs::path& folder) {
  const std::string f = path_text(folder);
  return f + " is not a kestrove project (open this folder with New session first)";
}

// Loads from disk on each call, so a check made after a job sees what was really written. The
// folder must hold a loadable session, because value() is taken without looking for an error.
WorkManifest manifest_of(const fs::path& folder) {
  return load_project_state(folder).value().manifest;
}

// One table over the jobs: for each, its success and its main failures, with
// the variant, the payload, the error text, the warning lines and what is on
// disk afterwards.
TEST(SessionJobs, SuccessesAndFailures) {
  struct Case {
    const char* name;
    // Sets the world up and runs the job.
    std::function<JobResult(JobWorld&)> run;
    // Compared for failures as well: a job that fails still answers with its own kind, so a failed
    // rename is a ProjectRenamed carrying an error.
    JobResultKind kind;
    // The full form of the expected error (empty: success), from the world.
    std::function<std::string(JobWorld&)> error;
    // Further checks of the payload and the disk.
    std::function<void(JobWorld&, JobResult&)> check;
    // Left empty, the case demands that no warning at all was written. Otherwise exactly one line
    // must have been written, starting with this text; the rest, such as a path or a parser's
    // message, is left open.
    std::string warning_prefix = "";
  };
  // An empty string is how the loop recognises that no error is expected.
  const auto success = [](JobWorld&) { return std::string(); };
  const auto nothing = [](JobWorld&, JobResult&) {};

  const Case cases[] = {
      {"create",
       [](JobWorld& w) {
         // The path comes from dir() and is not created with folder() first, so the job has to
         // make the folder itself and folder_created must come back true.
         return run_once(run_create_project_job, w.dir() / "new", std::string("Ada"),
                         std::optional<std::string>("First"), true);
       },
       JobResultKind::ProjectCreated, success,
       [](JobWorld& w, JobResult& r) {
         const InitOutcome& o = as<JobResult::ProjectCreated>(r).result.value();
         EXPECT_EQ(o.title, "First");
         EXPECT_TRUE(o.folder_created);
         // at(0) throws if the registry has no row, so a missing registration fails the test
         // instead of reading past the end.
         EXPECT_EQ(w.registry().projects.at(0).work_id, o.work_id);
       }},
      {"create over an existing session",
       [](JobWorld& w) {
         w.make_session(w.folder("s"));
         return run_once(run_create_project_job, w.dir() / "s", std::string("Ada"),
                         std::optional<std::string>(), false);
       },
       JobResultKind::ProjectCreated,
       [](JobWorld& w) {
         return path_text(w.dir() / "s") + " is already a kestrove project (found " +
                path_text(w.dir() / "s" / ".kestrove") + ")";
       },
       nothing},
      {"open adds the row once",
       [](JobWorld& w) {
         const InitOutcome o = w.make_session(w.folder("s"), "Old title");
         // Making the session also registers it. Taking the row away means the first open has to
         // add it and the second has to notice it is there, which is why one row is expected and
         // not two.
         EXPECT_TRUE(unregister_project(o.work_id).ok());
         JobResult first = run_once(run_open_project_job, w.dir() / "s");
         // Only the second result is returned to the loop, so the first is checked here.
         EXPECT_EQ(first.error(), nullptr);
         return run_once(run_open_project_job, w.dir() / "s");
       },
       JobResultKind::ProjectOpened, success,
       [](JobWorld& w, JobResult& r) {
         EXPECT_EQ(as<JobResult::ProjectOpened>(r).result.value(), path_text(w.dir() / "s"));
         const Registry reg = w.registry();
         ASSERT_EQ(reg.projects.size(), 1u);
         EXPECT_EQ(reg.projects[0].project_path, path_text(w.dir() / "s"));
         // The old row went with its cached title, so this title must have come from the session
         // itself.
         EXPECT_EQ(reg.projects[0].title, "Old title");
       }},
      {"open a folder without a history",
       [](JobWorld& w) { return run_once(run_open_project_job, w.folder("plain")); },
       JobResultKind::ProjectOpened, [](JobWorld& w) { return not_a_session(w.dir() / "plain"); },
       [](JobWorld& w, JobResult&) { EXPECT_FALSE(fs::exists(w.registry_file())); }},
      {"open with an unreadable registry still opens",
       [](JobWorld& w) {
         w.make_session(w.folder("s"));
         // Written after the session is made, because making it writes the registry too. An array
         // is valid JSON but does not load as a registry, so adding the row fails while the open
         // succeeds.
         write_text(w.registry_file(), "[]");
         return run_once(run_open_project_job, w.dir() / "s");
       },
       JobResultKind::ProjectOpened, success,
       [](JobWorld& w, JobResult&) { EXPECT_EQ(read_text(w.registry_file()), "[]"); },
       "WARNING: failed to add this project to the local registry: failed to load "},
      {"untrack an unknown work_id rewrites the registry unchanged",
       [](JobWorld& w) {
         w.make_session(w.folder("s"));
         return run_once(run_untrack_project_job, std::string("not-there"));
       },
       JobResultKind::ProjectUntracked, success,
       [](JobWorld& w, JobResult&) { EXPECT_EQ(w.registry().projects.size(), 1u); }},
      {"untrack keeps the history",
       [](JobWorld& w) {
         const InitOutcome o = w.make_session(w.folder("s"));
         return run_once(run_untrack_project_job, o.work_id);
       },
       JobResultKind::ProjectUntracked, success,
       [](JobWorld& w, JobResult&) {
         // Untracking takes away the row only: the list is empty, yet the project state in the
         // folder still loads.
         EXPECT_TRUE(w.registry().projects.empty());
         EXPECT_TRUE(load_project_state(w.dir() / "s").ok());
       }},
      {"untrack with an unreadable registry",
       [](JobWorld& w) {
         // No session is made in this case, so the store folder is created by hand before the
         // registry file is written.
         fs::create_directories(w.store());
         write_text(w.registry_file(), "nope");
         return run_once(run_untrack_project_job, std::string("x"));
       },
       JobResultKind::ProjectUntracked,
       [](JobWorld& w) {
         // The same broken file is loaded again to get the loader's own message, so the case pins
         // how the job wraps that message and not its wording.
         return "failed to load " + path_text(w.registry_file()) + ": " +
                load_registry(w.registry_file()).error().message();
       },
       nothing},
      {"rename trims, in the manifest and the registry",
       [](JobWorld& w) {
         w.make_session(w.folder("s"), "Old", 2);
         // Blanks, tabs and newlines go from both ends but the space inside stays, so " \tNew name
         // \n" becomes "New name".
         return run_once(run_rename_project_job, w.dir() / "s", std::string(" \tNew name \n"));
       },
       JobResultKind::ProjectRenamed, success,
       [](JobWorld& w, JobResult& r) {
         EXPECT_EQ(as<JobResult::ProjectRenamed>(r).result.value(), "New name");
         const WorkManifest m = manifest_of(w.dir() / "s");
         EXPECT_EQ(m.title, "New name");
         // The session was made with 2 entries, so a sequence still at 2 shows that the rename
         // changed the title without adding to the ledger.
         EXPECT_EQ(m.current_sequence, 2u);  // the rest of the manifest as it was
         EXPECT_EQ(w.registry().projects.at(0).title, "New name");
       }},
      {"rename to blanks",
       [](JobWorld& w) {
         w.make_session(w.folder("s"), "Old");
         // Three spaces trim down to nothing, which the job refuses before the manifest is
         // changed.
         return run_once(run_rename_project_job, w.dir() / "s", std::string("   "));
       },
       JobResultKind::ProjectRenamed, [](JobWorld&) { return "session name can't be blank"; },
       [](JobWorld& w, JobResult&) { EXPECT_EQ(manifest_of(w.dir() / "s").title, "Old"); }},
      {"rename while the ledger is locked elsewhere",
       [](JobWorld& w) {
         const InitOutcome o = w.make_session(w.folder("s"), "Old");
         // The lock lives until this lambda returns, so it is held for the whole of the job and
         // released before the checks load the session.
         auto held = acquire_lock(o.store_dir / "ledger.jsonl").value();
         return run_once(run_rename_project_job, w.dir() / "s", std::string("New"));
       },
       JobResultKind::ProjectRenamed,
       [](JobWorld& w) {
         const fs::path store_dir = load_project_state(w.dir() / "s").value().paths.store_dir;
         // The text ends in ": " on purpose: the loop then compares only this beginning, and the
         // detail of why the lock was refused may vary.
         return "failed to write " + path_text(store_dir / "manifest.json") +
                ": failed to acquire the ledger lock for " + path_text(store_dir / "ledger.jsonl") +
                " " + std::string(kLockHolderHint) + ": ";
       },
       [](JobWorld& w, JobResult&) { EXPECT_EQ(manifest_of(w.dir() / "s").title, "Old"); }},
      {"rename with an unreadable registry still renames",
       [](JobWorld& w) {
         w.make_session(w.folder("s"), "Old");
         write_text(w.registry_file(), "{}");
         return run_once(run_rename_project_job, w.dir() / "s", std::string("New"));
       },
       JobResultKind::ProjectRenamed, success,
       [](JobWorld& w, JobResult&) { EXPECT_EQ(manifest_of(w.dir() / "s").title, "New"); },
       "WARNING: failed to update this project's cached name in the local registry: failed to "
       "load "},
      {"re-link records the move once",
       [](JobWorld& w) {
         const InitOutcome o = w.make_session(w.folder("old/s"), "Song", 1);
         // The folder is moved behind the registry's back, so the row still names the old path
         // when the job is asked to re-link to the new one.
         fs::rename(w.dir() / "old/s", w.dir() / "new-s");
         return run_once(run_relink_project_job, w.dir() / "new-s", o.work_id,
                         path_text(w.dir() / "old/s"));
       },
       JobResultKind::ProjectRelinked, success,
       [](JobWorld& w, JobResult& r) {
         EXPECT_EQ(as<JobResult::ProjectRelinked>(r).result.value(), path_text(w.dir() / "new-s"));
         const ProjectState s = load_project_state(w.dir() / "new-s").value();
         // One entry came with the session and one was added by the job, so the re-link entry is
         // at index 1.
         ASSERT_EQ(s.ledger.entries.size(), 2u);
         const LedgerEntry& e = s.ledger.entries[1];
         EXPECT_EQ(e.event_type, EventType::ConfigChange);
         EXPECT_TRUE(e.content_refs.empty());
         EXPECT_EQ(e.notes, "Session folder relocated on this machine, from \"" +
                                path_text(w.dir() / "old/s") + "\" to \"" +
                                path_text(w.dir() / "new-s") +
                                "\". The signed history above this entry is unaffected \u2014 "
                                "this only records where the folder was found afterward.");
         // No issue in the chain means the added entry is properly linked and signed by a listed
         // contributor, not just appended.
         EXPECT_FALSE(verify_chain(s.manifest.contributors, s.ledger.entries).issue);
         EXPECT_EQ(w.registry().projects.at(0).project_path, path_text(w.dir() / "new-s"));
       }},
      {"re-link to another session's folder",
       [](JobWorld& w) {
         w.make_session(w.folder("a"), "A", 1);
         const InitOutcome b = w.make_session(w.folder("b"), "B");
         // The work_id belongs to B but the folder is A's. The job has to compare the two and
         // refuse before it signs anything into A or moves B's row.
         return run_once(run_relink_project_job, w.dir() / "a", b.work_id,
                         path_text(w.dir() / "b"));
       },
       JobResultKind::ProjectRelinked,
       [](JobWorld&) { return error_full_form(different_session_folder_error()); },
       [](JobWorld& w, JobResult&) {
         EXPECT_EQ(load_project_state(w.dir() / "a").value().ledger.entries.size(), 1u);
         // Rows stand in the order the sessions were made, so B is at index 1.
         EXPECT_EQ(w.registry().projects.at(1).project_path, path_text(w.dir() / "b"));
       }},
      {"re-link to a plain folder",
       [](JobWorld& w) {
         return run_once(run_relink_project_job, w.folder("plain"), std::string("id"),
                         std::string("/old"));
       },
       JobResultKind::ProjectRelinked,
       [](JobWorld& w) {
         return "this folder doesn't look like a Quillcast session: " +
                not_a_session(w.dir() / "plain");
       },
       nothing},
      {"re-link without a signing key",
       [](JobWorld& w) {
         const InitOutcome o = w.make_session(w.folder("s"));
         // With the contributor's private key gone there is nothing to sign the relocation entry
         // with. The session starts with no entries, so an empty ledger afterwards shows that no
         // unsigned one was written.
         EXPECT_TRUE(delete_private_key(o.contributor_id).ok());
         return run_once(run_relink_project_job, w.dir() / "s", o.work_id, std::string("/old"));
       },
       JobResultKind::ProjectRelinked, [](JobWorld&) { return no_signing_key_message(1); },
       [](JobWorld& w, JobResult&) {
         EXPECT_TRUE(load_project_state(w.dir() / "s").value().ledger.entries.empty());
       }},
      {"verify an empty history",
       [](JobWorld& w) {
         w.make_session(w.folder("s"));
         return run_once(run_verify_project_job, w.dir() / "s");
       },
       JobResultKind::ProjectVerified, success,
       [](JobWorld&, JobResult& r) {
         const VerifyReport& report = as<JobResult::ProjectVerified>(r).result.value();
         EXPECT_EQ(summarize_verify_report(report),
                   "History looks good \u2014 0 save(s) verified.");
         EXPECT_EQ(describe_verify_report(report), "Chain verified: 0 entries, head (empty chain)");
       }},
      {"delete",
       [](JobWorld& w) {
         w.make_session(w.folder("s"), "Song", 1);
         return run_once(run_delete_project_job, w.dir() / "s");
       },
       JobResultKind::ProjectDeleted, success,
       [](JobWorld& w, JobResult& r) {
         // The detail carries a key that could not be deleted, so nullopt here means the keys went
         // without trouble.
         EXPECT_EQ(as<JobResult::ProjectDeleted>(r).detail, std::nullopt);
         EXPECT_FALSE(has_pointer_file(w.dir() / "s"));
         // The projects folder itself stays and must be empty; is_empty throws if the folder is
         // gone.
         EXPECT_TRUE(fs::is_empty(w.store() / "projects"));
         EXPECT_EQ(w.keys.size(), 0u);
       }},
      {"delete a folder without a history",
       [](JobWorld& w) { return run_once(run_delete_project_job, w.folder("plain")); },
       JobResultKind::ProjectDeleted, [](JobWorld& w) { return not_a_session(w.dir() / "plain"); },
       nothing},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps sessions, rows, keys and warnings from leaking into the
    // next.
    JobWorld world;
    JobResult r = c.run(world);
    EXPECT_EQ(r.kind(), c.kind);
    // Worked out after the job has run, because some cases load the session or the registry as the
    // job left them to build their text.
    const std::string expected = c.error(world);
    if (expected.empty()) {
      EXPECT_EQ(r.error(), nullptr) << full_error(r);
    } else if (expected.ends_with(": ")) {
      // rfind with position 0 can match only at the very start, so this is a "starts with" test.
      EXPECT_EQ(full_error(r).rfind(expected, 0), 0u) << full_error(r);
    } else {
      EXPECT_EQ(full_error(r), expected);
    }
    c.check(world, r);
    const std::string warnings = world.warnings.str();
    if (c.warning_prefix.empty()) {
      EXPECT_EQ(warnings, "");
    } else {
      EXPECT_EQ(warnings.rfind(c.warning_prefix, 0), 0u) << warnings;
      // One newline in all, together with a newline at the end, means exactly one complete warning
      // line.
      EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
      EXPECT_TRUE(warnings.ends_with("\n"));
    }
  }
}

// A session whose folder is named with bytes that are not UTF-8: each job
// keeps the folder's real path in the registry and answers with it byte for
// byte, so the row still leads to the session; the note a re-link signs into
// the history shows both folders readably.
TEST(SessionJobs, FoldersNamedWithBytesThatAreNotUtf8KeepTheirRealPaths) {
  JobWorld w;
  // The byte 0xE9 opens a three-byte sequence in UTF-8, so with nothing after it the name is
  // invalid. Any conversion to text and back would change it, which is what the comparisons with
  // native() would catch.
  const fs::path folder = w.folder("caf\xe9");
  const InitOutcome o = w.make_session(folder, "Song", 1);
  // Reads the registry anew on each call and returns a copy, so it shows the row as the latest job
  // left it.
  const auto row = [&] { return w.registry().projects.at(0); };
  // Gives back the reason instead of a plain false, so a failed comparison prints why the row
  // doesn't lead to its session.
  const auto linked = [&](const RegistryEntry& r) {
    const auto check = check_session_folder(r);
    return std::holds_alternative<SessionFolderStatus>(check) ? std::string("linked")
                                                              : std::get<std::string>(check);
  };
  ASSERT_EQ(row().project_path, folder.native());
  EXPECT_EQ(linked(row()), "linked");

  // Opened again after leaving the list.
  ASSERT_TRUE(unregister_project(o.work_id).ok());
  JobResult r = run_once(run_open_project_job, folder);
  EXPECT_EQ(as<JobResult::ProjectOpened>(r).result.value(), folder.native());
  ASSERT_EQ(w.registry().projects.size(), 1u);
  EXPECT_EQ(row().project_path, folder.native());

  // Renamed: the row keeps its path.
  r = run_once(run_rename_project_job, folder, std::string("New name"));
  EXPECT_EQ(r.error(), nullptr) << full_error(r);
  EXPECT_EQ(row().project_path, folder.native());
  EXPECT_EQ(row().title, "New name");

  // Moved to another such name and re-linked there.
  const fs::path moved = w.dir() / "moved \xea";
  fs::rename(folder, moved);
  // The row must stop leading to the session once the folder has moved; otherwise "linked" after
  // the re-link would prove nothing.
  EXPECT_NE(linked(row()), "linked");
  // The old path is passed as the registry holds it, in raw bytes, while the note checked below
  // shows it through path_text.
  r = run_once(run_relink_project_job, moved, o.work_id, row().project_path);
  EXPECT_EQ(as<JobResult::ProjectRelinked>(r).result.value(), moved.native());
  EXPECT_EQ(row().project_path, moved.native());
  EXPECT_EQ(linked(row()), "linked");
  const ProjectState s = load_project_state(moved).value();
  ASSERT_EQ(s.ledger.entries.size(), 2u);
  EXPECT_EQ(s.ledger.entries[1].notes,
            "Session folder relocated on this machine, from \"" + path_text(folder) + "\" to \"" +
                path_text(moved) +
                "\". The signed history above this entry is unaffected \u2014 this only records "
                "where the folder was found afterward.");
  EXPECT_FALSE(verify_chain(s.manifest.contributors, s.ledger.entries).issue);

  // Deleted: the row goes with the history.
  r = run_once(run_delete_project_job, moved);
  EXPECT_EQ(r.error(), nullptr) << full_error(r);
  EXPECT_TRUE(w.registry().projects.empty());
  EXPECT_FALSE(has_pointer_file(moved));
  EXPECT_EQ(w.warnings.str(), "");
}

// The delete job with a failure injected at each step: nothing of the history
// is lost until its removal goes through, and keys are never deleted while
// the store folder remains.
TEST(DeleteProjectJob, OrderingUnderInjectedFailures) {
  // Each value makes one step of the delete fail, and the table pairs it with what must be left.
  // None is the plain run to compare with.
  enum class Fault {
    None,
    LockHeld,
    RemoveObjects,
    RemoveStoreFolder,
    KeyDelete,
    Pointer,
    Registry
  };
  struct Case {
    const char* name;
    Fault fault;
    // Speaks of the job's result alone. A key or registry failure still counts as success and is
    // reported as a warning, because the history is already gone by then.
    bool succeeds;
    bool history_kept;  // the ledger and manifest still load and verify
    // Can be true while history_kept is false: when the folder itself can't be removed, the ledger
    // or manifest inside it has already gone.
    bool store_folder_kept;
    // True only if both keys are still there; with one deleted and one left it is false.
    bool keys_kept;
    bool pointer_kept;
    bool row_kept;
  };
  // Read together, the rows give the order of the steps: lock, stored copies, ledger and manifest,
  // store folder, keys, pointer file, registry row. A failure up to the store folder, or at the
  // pointer file, stops the job there; a failure at a key or at the registry does not.
  const Case cases[] = {
      {"no failure", Fault::None, true, false, false, false, false, false},
      {"lock held elsewhere", Fault::LockHeld, false, true, true, true, true, true},
      {"a stored copy can't be removed", Fault::RemoveObjects, false, true, true, true, true, true},
      {"the store folder can't be removed", Fault::RemoveStoreFolder, false, false, true, true,
       true, true},
      {"a key can't be deleted", Fault::KeyDelete, true, false, false, false, false, false},
      {"the pointer file can't be removed", Fault::Pointer, false, false, false, false, true, true},
      {"the registry can't be updated", Fault::Registry, true, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobWorld world;
    const fs::path folder = world.folder("s");
    write_text(folder / "Song.als", "project");
    const InitOutcome made = world.make_session(folder, "Song", 2);
    // A second contributor with a key of its own, and a stored copy.
    auto pair = generate_keypair().value();
    // A fixed id lets the key failure below be aimed at this contributor alone.
    const std::string second_id = "c0000000-0000-4000-8000-000000000002";
    ASSERT_TRUE(store_private_key(second_id, pair.private_key.view()).ok());
    WorkManifest m = manifest_of(folder);
    m.contributors.push_back(Contributor{second_id, "Bo", pair.public_key,
                                         "2026-01-01T00:00:00+00:00", std::nullopt, std::nullopt});
    // The job learns whose keys to delete from the manifest, so the second contributor has to be
    // on disk before it runs.
    ASSERT_TRUE(write_manifest(made.store_dir / "manifest.json", m).ok());
    fs::create_directories(made.store_dir / "objects");
    write_text(made.store_dir / "objects" / std::string(64, 'a'), "copy");

    // Declared outside the switch so that the lock outlasts it and is still held while the job
    // runs.
    std::optional<LockFile> held;
    switch (c.fault) {
      case Fault::LockHeld:
        held.emplace(acquire_lock(made.store_dir / "ledger.jsonl").value());
        break;
      case Fault::RemoveObjects:
      case Fault::RemoveStoreFolder:
      case Fault::Pointer: {
        // The three removal failures differ only in the path that refuses to go: the objects
        // folder, the pointer file or the store folder.
        const fs::path target = c.fault == Fault::RemoveObjects ? made.store_dir / "objects"
                                : c.fault == Fault::Pointer     ? made.pointer_file
                                                                : made.store_dir;
        // Only the removal of exactly this path fails; nullopt lets other changes go ahead. The
        // files inside the store folder can therefore be removed even when the folder can't. The
        // path is captured by value because the hook outlives this block.
        set_file_fault_hook(
            [target](FileChange change, const fs::path& p) -> std::optional<IoError> {
              if (change == FileChange::Remove && p == target) return IoError::from_errno(EBUSY);
              return std::nullopt;
            });
        break;
      }
      case Fault::KeyDelete:
        // Limited to the second contributor's id, so the first key is still deleted and one is
        // left in the end.
        world.keys.inject_failure(FakeCredentialStore::Op::Delete,
                                  CredentialError::platform_failure("denied"), second_id);
        break;
      case Fault::Registry:
        write_text(world.registry_file(), "garbage");
        break;
      case Fault::None:
        break;
    }

    JobResult r = run_once(run_delete_project_job, folder);
    auto& deleted = as<JobResult::ProjectDeleted>(r);
    EXPECT_EQ(deleted.result.ok(), c.succeeds) << full_error(r);

    const bool store_there = fs::exists(made.store_dir);
    const bool keys_there = world.keys.size() == 2;
    EXPECT_EQ(store_there, c.store_folder_kept);
    EXPECT_EQ(keys_there, c.keys_kept);
    if (!c.keys_kept) {
      // The rule that matters most here: keys may go only once the store folder has gone, since a
      // history left without its keys could no longer be added to.
      EXPECT_FALSE(store_there) << "keys deleted while the history remains";
    }
    auto state = load_project_state(folder);
    EXPECT_EQ(state.ok(), c.history_kept);
    if (state.ok()) {
      EXPECT_EQ(state.value().ledger.entries.size(), 2u);
      EXPECT_FALSE(
          verify_chain(state.value().manifest.contributors, state.value().ledger.entries).issue);
    }
    EXPECT_EQ(has_pointer_file(folder), c.pointer_kept);
    // With the registry file overwritten by garbage there are no rows to count, so that case is
    // judged by its warning instead.
    if (c.fault != Fault::Registry) {
      EXPECT_EQ(world.registry().projects.size(), c.row_kept ? 1u : 0u);
    }
    EXPECT_EQ(read_text(folder / "Song.als"), "project");  // the user's files stay

    switch (c.fault) {
      case Fault::LockHeld:
        // The lock error comes back without the "failed to write" wrapping that rename gives it,
        // and what follows the last ": " is left open.
        EXPECT_EQ(full_error(r).rfind("failed to acquire the ledger lock for " +
                                          path_text(made.store_dir / "ledger.jsonl") + " " +
                                          std::string(kLockHolderHint) + ": ",
                                      0),
                  0u);
        break;
      case Fault::RemoveObjects:
      case Fault::RemoveStoreFolder:
        // Both failures name the store folder, even when it was the objects folder inside it that
        // could not be removed.
        EXPECT_EQ(full_error(r), "failed to remove " + path_text(made.store_dir) + ": " +
                                     IoError::from_errno(EBUSY).message);
        break;
      case Fault::Pointer:
        EXPECT_EQ(full_error(r), "failed to remove " + path_text(made.pointer_file) + ": " +
                                     IoError::from_errno(EBUSY).message);
        break;
      case Fault::KeyDelete: {
        const std::string line =
            "failed to delete key for contributor Bo (" + second_id +
            ") from OS secure storage: failed to delete private key from OS secure storage: "
            "Platform failure: denied";
        EXPECT_EQ(deleted.detail.value_or("").rfind(line, 0), 0u) << deleted.detail.value_or("");
        // The same text reaches the user twice, in the result's detail and as the warning line.
        EXPECT_EQ(world.warnings.str(), "WARNING: " + *deleted.detail + "\n");
        EXPECT_TRUE(deleted.detail->ends_with("(you may need to remove it manually)"));
        EXPECT_EQ(world.keys.size(), 1u);  // only the one that failed is left
        break;
      }
      case Fault::Registry:
        EXPECT_EQ(world.warnings.str().rfind(
                      "WARNING: failed to remove this project from the local registry: failed to "
                      "load ",
                      0),
                  0u);
        break;
      case Fault::None:
        EXPECT_EQ(world.warnings.str(), "");
        break;
    }
  }
}

}  // namespace
}  // namespace kestrove::gui
