/*
 * Runs the folder scan and project split jobs on throwaway folders and checks both the returned
 * result and what is left on disk. A test builds a JobWorld, writes small files, hands a job
 * function and its arguments to run_once, and reads the outcome through as or full_error. The
 * split tests follow the job's steps: refusals first, then the new subfolder, the move and the
 * session, with a failure set up at the later steps to show what remains.
 */
#include "jobs/creation_jobs.h"

#include <gtest/gtest.h>

#include <set>

#include "core/store_paths.h"
#include "core/utf8.h"
#include "job_test_util.h"

namespace kestrove::gui {
namespace {

using namespace testing;

// Every path under `root`, relative to it.
std::set<std::string> tree(const fs::path& root) {
  // A set makes two snapshots comparable whatever order the directory is walked in. Only names are
  // kept, so changed file contents would not show.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

TEST(ScanFolderJob, ListsProjectFilesDirectlyInsideInPathOrder) {
  JobWorld world;
  const fs::path folder = world.folder("songs");
  // The name ".als" is all stem and has no extension, so it is not a project file, while
  // ".old.als" has one and counts. "b.RPP" shows that case is ignored.
  for (const char* name : {"Song.als", "mix.wav", "b.RPP", ".als", ".old.als", "notes"}) {
    write_text(folder / name, "x");
  }
  fs::create_directories(folder / "sub");
  write_text(folder / "sub" / "x.als", "x");
  fs::create_directories(folder / "dir.als");
  // A link to a regular file is listed under its own name; the dangling one below is left out
  // without failing the scan.
  fs::create_symlink(folder / "Song.als", folder / "link.ptx");
  fs::create_symlink(folder / "missing.als", folder / "dangling.als");

  JobResult r = run_once(run_scan_folder_job, folder);
  auto& scanned = as<JobResult::FolderScanned>(r);
  EXPECT_EQ(scanned.folder, folder);
  // Byte order again: "." (0x2e), "S" (0x53), "b" (0x62), "l" (0x6c).
  EXPECT_EQ(scanned.result.value(), (std::vector<fs::path>{folder / ".old.als", folder / "Song.als",
                                                           folder / "b.RPP", folder / "link.ptx"}));
  // Appending an empty path adds a trailing slash, which must not make it a different folder.
  EXPECT_TRUE(scan_is_for(scanned, folder / ""));
  EXPECT_FALSE(scan_is_for(scanned, world.folder("other")));

  r = run_once(run_scan_folder_job, world.folder("empty"));
  EXPECT_TRUE(as<JobResult::FolderScanned>(r).result.value().empty());

  // A missing folder is an error, unlike an empty one, which gives an empty list.
  r = run_once(run_scan_folder_job, world.dir() / "nowhere");
  EXPECT_EQ(full_error(r), "failed to read " + path_text(world.dir() / "nowhere") +
                               ": No such file or directory (os error 2)");
  // The folder is filled in even on failure, so an answer can still be matched to its request.
  EXPECT_EQ(as<JobResult::FolderScanned>(r).folder, world.dir() / "nowhere");
}

TEST(SplitProjectJob, MovesTheFileIntoItsOwnSubfolderAndStartsTheSessionThere) {
  JobWorld world;
  const fs::path folder = world.folder("album");
  for (const char* name : {"a.b.rpp", "Song.als", "Other.als"}) write_text(folder / name, name);

  // With no name given, the subfolder takes the file's name without its last extension: "a.b.rpp"
  // gives "a.b". The final true turns on stored copies, checked in the loaded config below.
  JobResult r = run_once(run_split_project_job, folder, fs::path("a.b.rpp"),
                         std::optional<std::string>(), std::string("Ada"), true);
  const InitOutcome& made = as<JobResult::ProjectCreated>(r).result.value();
  const fs::path target = folder / "a.b";
  EXPECT_EQ(made.folder, target);
  EXPECT_EQ(made.title, "a.b");
  EXPECT_FALSE(fs::exists(folder / "a.b.rpp"));
  // Each file holds its own original name, so the content proves which file arrived.
  EXPECT_EQ(read_text(target / "a.b.rpp"), "a.b.rpp");
  EXPECT_TRUE(has_pointer_file(target));
  EXPECT_EQ(world.output.str(), "Moved " + path_text(folder / "a.b.rpp") + " -> " +
                                    path_text(target / "a.b.rpp") + "\n");
  EXPECT_TRUE(load_project_state(target).value().config.retention_policy.store_blobs);

  // A given name, and an absolute path as the scan lists it.
  r = run_once(run_split_project_job, folder, folder / "Song.als",
               std::optional<std::string>("Song (live)"), std::string("Ada"), false);
  EXPECT_EQ(as<JobResult::ProjectCreated>(r).result.value().folder, folder / "Song (live)");
  EXPECT_TRUE(fs::exists(folder / "Song (live)" / "Song.als"));
}

TEST(SplitProjectJob, RefusalsCreateAndMoveNothing) {
  JobWorld world;
  const fs::path folder = world.folder("album");
  for (const char* name : {"a.rpp", "Song.als", "Other.als"}) write_text(folder / name, name);
  // Blocks the default subfolder name for Song.als, even though it is a file and not a folder.
  write_text(folder / "Song", "a plain file where the subfolder would go");
  fs::create_directories(world.dir() / "elsewhere");
  // This file exists, so its refusal is about where it lies and not about a missing file.
  write_text(world.dir() / "elsewhere" / "x.als", "x");
  // Taken of the whole world and not just the album, so that anything created elsewhere in it
  // shows too.
  const std::set<std::string> before = tree(world.dir());
  const std::string f = path_text(folder);

  struct Case {
    fs::path file;
    std::optional<std::string> name;
    std::string error;
  };
  const Case cases[] = {
      {"a.rpp", "..",
       "\"..\" isn't a valid subdirectory name (no slashes, and not \".\" or \"..\")"},
      {"a.rpp", ".", "\".\" isn't a valid subdirectory name (no slashes, and not \".\" or \"..\")"},
      {"a.rpp", "x/y",
       "\"x/y\" isn't a valid subdirectory name (no slashes, and not \".\" or \"..\")"},
      {"a.rpp", "x\\y",
       "\"x\\y\" isn't a valid subdirectory name (no slashes, and not \".\" or \"..\")"},
      {"a.rpp", "", "\"\" isn't a valid subdirectory name (no slashes, and not \".\" or \"..\")"},
      {"Song.als", std::nullopt, f + "/Song already exists; choose another subfolder name"},
      {"a.rpp", "Other.als", f + "/Other.als already exists; choose another subfolder name"},
      {"gone.als", std::nullopt, "project file " + f + "/gone.als does not exist"},
      {"../elsewhere/x.als", std::nullopt, f + "/../elsewhere/x.als is not directly inside " + f},
  };
  for (const Case& c : cases) {
    JobResult r =
        run_once(run_split_project_job, folder, c.file, c.name, std::string("Ada"), false);
    EXPECT_EQ(full_error(r), c.error) << c.file;
    EXPECT_EQ(tree(world.dir()), before) << c.file;
  }
  EXPECT_EQ(world.output.str(), "");
  EXPECT_FALSE(fs::exists(world.registry_file()));
}

TEST(SplitProjectJob, AFailedMoveLeavesTheEmptySubfolderAndNoSession) {
  JobWorld world;
  const fs::path folder = world.folder("album");
  write_text(folder / "a.rpp", "a");
  // Fails moves alone, with the error a rename across file systems gives; other changes go
  // through, so the subfolder does get created.
  set_file_fault_hook([](FileChange change, const fs::path&) -> std::optional<IoError> {
    if (change == FileChange::Move) return IoError::from_errno(EXDEV);
    return std::nullopt;
  });
  JobResult r = run_once(run_split_project_job, folder, fs::path("a.rpp"),
                         std::optional<std::string>(), std::string("Ada"), false);
  EXPECT_EQ(full_error(r), "failed to move " + path_text(folder / "a.rpp") + " to " +
                               path_text(folder / "a" / "a.rpp") + ": " +
                               IoError::from_errno(EXDEV).message);
  EXPECT_TRUE(fs::is_empty(folder / "a"));
  EXPECT_TRUE(fs::exists(folder / "a.rpp"));
  // The session is started only after the move, so nothing has been stored yet.
  EXPECT_FALSE(fs::exists(world.store()));
}

TEST(SplitProjectJob, WhenTheSessionCantBeCreatedTheFileGoesBack) {
  JobWorld world;
  const fs::path folder = world.folder("album");
  for (const char* name : {"a.rpp", "b.rpp", "c.rpp"}) write_text(folder / name, name);
  // Saving the new private key fails, which happens once the file is already in its subfolder and
  // so forces the move to be undone.
  world.keys.inject_failure(FakeCredentialStore::Op::Write,
                            CredentialError::no_storage_access("keyring locked"));

  JobResult r = run_once(run_split_project_job, folder, fs::path("a.rpp"),
                         std::optional<std::string>(), std::string("Ada"), false);
  const std::string error = full_error(r);
  // Searching from position 0 for a match at 0 tests the prefix; the underlying cause follows it
  // and is looked for separately.
  EXPECT_EQ(
      error.rfind("the new session could not be created, so " + path_text(folder / "a" / "a.rpp") +
                      " was moved back to " + path_text(folder / "a.rpp") + ": ",
                  0),
      0u)
      << error;
  EXPECT_NE(error.find("failed to store private key in OS secure storage"), std::string::npos);
  EXPECT_EQ(read_text(folder / "a.rpp"), "a.rpp");
  // Here the subfolder is removed again, whereas a failed move leaves it in place.
  EXPECT_FALSE(fs::exists(folder / "a"));
  // Both moves are printed, so the output accounts for the way there and back.
  EXPECT_EQ(world.output.str(), "Moved " + path_text(folder / "a.rpp") + " -> " +
                                    path_text(folder / "a" / "a.rpp") + "\nMoved " +
                                    path_text(folder / "a" / "a.rpp") + " -> " +
                                    path_text(folder / "a.rpp") + "\n");
}

}  // namespace
}  // namespace kestrove::gui
