/*
 * Checks the functions that list, add and remove rows of the project registry through the real
 * file on disk. They take no path and find the store through KESTROVE_HOME, which each test points
 * at a temporary folder. A change takes the lock on registry.json.lock, loads the registry, alters
 * the rows and saves it, and a failure is wrapped with the step that failed. The tests follow that
 * order: a lock that cannot be had or a file that cannot be parsed must leave the registry as it
 * was, and writers in several processes must not lose each other's rows.
 */
#include "core/registry_ops.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "core/time.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

class RegistryOps : public ::testing::Test {
 protected:
  TempDir root;
  // Declared after root because its initializer uses root's path. Members are destroyed in reverse
  // order, so this one goes before the folder does.
  ScopedEnv home{"KESTROVE_HOME", root.path().string()};
  fs::path registry_file() const { return root / "registry.json"; }
  // Reads the file directly, apart from the functions under test. On failure it records the error
  // and returns an empty Registry, so the test goes on without reading a value that is not there.
  Registry load() const {
    auto r = load_registry(registry_file());
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : Registry{};
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    // The range binds to a member of the temporary Registry, which keeps the whole object alive
    // for the loop. Order and repeats are kept as they are in the file.
    for (const auto& row : load().projects) out.push_back(row.work_id);
    return out;
  }
};

TEST_F(RegistryOps, MissingRegistryListsEmptyAndEachChangeCreatesAFreshFile) {
  auto listed = list_registered_projects();
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  EXPECT_FALSE(fs::exists(registry_file()));

  // Removing an id that is not registered succeeds, even with no registry file yet.
  ASSERT_TRUE(unregister_project("nobody").ok());
  EXPECT_EQ(load(), Registry{});
  EXPECT_EQ(load().schema_version, "0.1");

  ASSERT_TRUE(register_project("w1", "/music/song", std::string("Song")).ok());
  Registry reg = load();
  EXPECT_EQ(reg.schema_version, "0.1");
  ASSERT_EQ(reg.projects.size(), 1u);
  EXPECT_EQ(reg.projects[0].work_id, "w1");
  EXPECT_EQ(reg.projects[0].project_path, "/music/song");
  EXPECT_EQ(reg.projects[0].title, std::optional<std::string>("Song"));
  // The time comes from the clock, so only its form can be checked.
  EXPECT_TRUE(parse_rfc3339(reg.projects[0].registered_at).has_value());
  listed = list_registered_projects();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, reg.projects);
}

TEST_F(RegistryOps, RowsAreAddedBlindlyAndRemovedByExactWorkIdInOrder) {
  ASSERT_TRUE(register_project("a", "/a", std::nullopt).ok());
  ASSERT_TRUE(register_project("b", "/b", std::nullopt).ok());
  ASSERT_TRUE(register_project("a", "/a2", std::nullopt).ok());
  ASSERT_TRUE(register_project("c", "/c", std::nullopt).ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "a", "c"}));
  EXPECT_EQ(load().projects[0].title, std::nullopt);

  ASSERT_TRUE(unregister_project("A").ok());  // case counts
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "a", "c"}));
  // Both rows named a go in one call, and the others keep their order.
  ASSERT_TRUE(unregister_project("a").ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));
  ASSERT_TRUE(register_project("d", "/d", std::nullopt).ok());
  ASSERT_TRUE(unregister_project("c").ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "d"}));
}

TEST_F(RegistryOps, OtherSchemaVersionSurvivesChanges) {
  Registry reg;
  reg.schema_version = "0.9";
  ASSERT_TRUE(save_registry(registry_file(), reg).ok());
  ASSERT_TRUE(register_project("a", "/a", std::nullopt).ok());
  ASSERT_TRUE(unregister_project("a").ok());
  EXPECT_EQ(load().schema_version, "0.9");
}

TEST_F(RegistryOps, MalformedRegistryIsReportedAndNeverRewritten) {
  // The version is a number where a string is required, so the file is valid JSON but not a valid
  // registry.
  write_text(registry_file(), "{\"schema_version\": 3}");
  const std::string prefix = "failed to load " + registry_file().string() + ": ";
  auto listed = list_registered_projects();
  ASSERT_FALSE(listed.ok());
  auto reg = register_project("a", "/a", std::nullopt);
  ASSERT_FALSE(reg.ok());
  auto unreg = unregister_project("a");
  ASSERT_FALSE(unreg.ok());
  // The common prefix shows which step failed, and the original CoreError stays reachable through
  // core() for callers that need its kind.
  for (const ContextError* e : {&listed.error(), &reg.error(), &unreg.error()}) {
    EXPECT_EQ(e->display().rfind(prefix, 0), 0u) << e->display();
    ASSERT_TRUE(e->core().has_value());
    EXPECT_EQ(e->core()->kind(), CoreError::Kind::MalformedRegistry);
  }
  EXPECT_EQ(read_text(registry_file()), "{\"schema_version\": 3}");
}

TEST_F(RegistryOps, HeldLockTimesOutWithTheLockContextAndChangesNothing) {
  ASSERT_TRUE(register_project("a", "/a", std::nullopt).ok());
  const std::string before = read_text(registry_file());
  // The lock also holds against the same process, so no second process is needed here.
  auto held = acquire_lock(registry_file());
  ASSERT_TRUE(held.ok());

  auto r = register_project("b", "/b", std::nullopt, 200ms);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().core().has_value());
  const CoreError& core = *r.error().core();
  EXPECT_EQ(core.kind(), CoreError::Kind::LockTimeout);
  EXPECT_EQ(core.path(), root / "registry.json.lock");
  EXPECT_EQ(r.error().display(), "failed to acquire the registry lock: " + core.message());
  EXPECT_EQ(read_text(registry_file()), before);

  // A lock released while a change waits lets the change through.
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    release_lock(std::move(held).value());
  });
  auto waited = register_project("b", "/b", std::nullopt, 60s);
  // Joined before the assertion: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable ends the whole program.
  releaser.join();
  ASSERT_TRUE(waited.ok()) << waited.error().display();
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
}

TEST(RegistryOpsRoot, MissingStoreRootFailsAtTheLockNamingTheLockFile) {
  TempDir t;
  ScopedEnv home("KESTROVE_HOME", (t / "not-there").string());
  auto r = register_project("a", "/a", std::nullopt);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().core().has_value());
  EXPECT_EQ(r.error().core()->kind(), CoreError::Kind::Io);
  EXPECT_EQ(r.error().core()->path(), t / "not-there" / "registry.json.lock");
  // A single context shows that the call stopped at the lock and never got to loading. The missing
  // root must not be created either.
  EXPECT_EQ(r.error().contexts(), std::vector<std::string>{"failed to acquire the registry lock"});
  EXPECT_FALSE(fs::exists(t / "not-there"));
}

// Two processes and two threads in each register rows at the same time; the
// lock must keep every row. The writers loop without pause, so on a busy
// machine one can lose the lock to the others for longer than the usual 10
// seconds: they wait patiently, since giving up is not what is tested here.
TEST_F(RegistryOps, ConcurrentRegistrationsFromProcessesAndThreadsLoseNoRow) {
  constexpr int kPerWriter = 25;
  constexpr std::chrono::minutes kPatientWait{5};
  auto run_writers = [&](const std::string& tag) {
    bool ok = true;
    auto writer = [&](const std::string& name) {
      for (int i = 0; i < kPerWriter; ++i) {
        if (!register_project(name + "-" + std::to_string(i), "/p", std::nullopt, kPatientWait)
                 .ok())
          ok = false;
      }
    };
    std::thread t1(writer, tag + "t1");
    std::thread t2(writer, tag + "t2");
    t1.join();
    t2.join();
    return ok;
  };
  std::vector<pid_t> children;
  for (const char* tag : {"p1", "p2"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit leaves without running destructors, so the child does not tear down its copy of the
    // fixture while the parent still needs the folder. The exit code is how the child's result
    // gets back.
    if (pid == 0) ::_exit(run_writers(tag) ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto rows = ids();
  // Four writers with 25 rows each make 100. If two of them loaded the same registry, the later
  // save would drop the other's row and the count would fall short; the set shows that no row was
  // written twice.
  EXPECT_EQ(rows.size(), 4u * kPerWriter);
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 4u * kPerWriter);
}

}  // namespace
}  // namespace kestrove
