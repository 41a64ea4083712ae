// The Secret Service credential store against a real gnome-keyring.
//
// Each test has a D-Bus session and an unlocked keyring of its own
// (OWN_KEYRING in CMakeLists.txt: scripts/isolated --keyring sets
// QC_TEST_KEYRING=1); anywhere else they skip, so they never reach a user's
// keyring or one that could prompt.
// The no-service test needs no keyring: it runs a copy of this program with
// the session bus pointed at a socket that does not exist.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/credential_store.h"

extern char** environ;

namespace kestrove {
namespace {

constexpr std::string_view kService = "kestrove-core";

#define REQUIRE_TEST_KEYRING()                                                   \
  do {                                                                           \
    if (std::getenv("QC_TEST_KEYRING") == nullptr)                               \
      GTEST_SKIP() << "needs a keyring of its own (scripts/isolated --keyring)"; \
  } while (0)

// An account name no other run uses.
std::string fresh_account(std::string_view tag) {
  static std::atomic<int> n{0};
  return "itest-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

Result<std::string, CredentialError> read(CredentialStore& s, std::string_view account) {
  std::string out;
  auto r = s.read_secret(kService, account, [&](std::string_view secret) { out = secret; });
  if (!r.ok()) return fail(std::move(r).error());
  return out;
}

TEST(SecretServiceStore, StoreLoadReplaceDeleteAndMissing) {
  REQUIRE_TEST_KEYRING();
  CredentialStore& store = secret_service_credential_store();
  const std::string account = fresh_account("cycle");

  auto missing = read(store, account);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, CredentialError::Kind::NoEntry);
  EXPECT_EQ(missing.error().message, "No matching credential found");
  auto delete_missing = store.delete_secret(kService, account);
  ASSERT_FALSE(delete_missing.ok());
  EXPECT_EQ(delete_missing.error().kind, CredentialError::Kind::NoEntry);

  const std::string key = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
  auto w = store.write_secret(kService, account, key);
  ASSERT_TRUE(w.ok()) << w.error().message;
  auto loaded = read(store, account);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(*loaded, key);

  // Another service, same account: a separate entry.
  EXPECT_EQ(store.read_secret("kestrove-other", account, [](std::string_view) {}).ok(), false);

  const std::string replacement = "2FqYAYKxCrfVS/7TyWQHOg7hcvPaoiMlrwIaaPcHURo=";
  ASSERT_TRUE(store.write_secret(kService, account, replacement).ok());
  EXPECT_EQ(read(store, account).value(), replacement);

  ASSERT_TRUE(store.delete_secret(kService, account).ok());
  auto gone = read(store, account);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, CredentialError::Kind::NoEntry);
}

TEST(SecretServiceStore, SecretThatIsNotUtf8IsRefusedOnRead) {
  REQUIRE_TEST_KEYRING();
  CredentialStore& store = secret_service_credential_store();
  const std::string account = fresh_account("bytes");
  ASSERT_TRUE(store.write_secret(kService, account, "\xFF\xFE key").ok());
  bool called = false;
  auto r = store.read_secret(kService, account, [&](std::string_view) { called = true; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CredentialError::Kind::BadEncoding);
  EXPECT_EQ(r.error().message, "Password data is not valid UTF-8");
  EXPECT_FALSE(called);
  EXPECT_TRUE(store.delete_secret(kService, account).ok());
}

TEST(SecretServiceStore, WorkerThreadsUseItTogether) {
  REQUIRE_TEST_KEYRING();
  CredentialStore& store = secret_service_credential_store();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string account = fresh_account("thread");
      const std::string secret = "secret-" + std::to_string(t);
      for (int i = 0; i < 3; ++i) {
        if (!store.write_secret(kService, account, secret).ok()) return;
        auto r = read(store, account);
        if (!r.ok() || *r != secret) return;
        if (!store.delete_secret(kService, account).ok()) return;
      }
      ++good;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 4);
}

// Runs inside the child of the next test only: no Secret Service is
// reachable there, and the store must say so rather than hang or abort.
TEST(SecretServiceStoreChild, ReportsUnreachableService) {
  if (std::getenv("QC_CREDSTORE_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process";
  CredentialStore& store = secret_service_credential_store();
  auto r = read(store, "nobody");
  ASSERT_FALSE(r.ok());
  auto w = store.write_secret(kService, "nobody", "k");
  ASSERT_FALSE(w.ok());
  auto d = store.delete_secret(kService, "nobody");
  ASSERT_FALSE(d.ok());
  for (const auto* e : {&r.error(), &w.error(), &d.error()}) {
    EXPECT_EQ(e->kind, CredentialError::Kind::NoStorageAccess);
    std::printf("MESSAGE<%s>\n", e->message.c_str());
  }
}

TEST(SecretServiceStore, ClearErrorWhenNoSecretServiceIsReachable) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';

  // The child's environment: ours, with the bus pointed at nothing and no
  // display through which D-Bus could be launched.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    if (kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || kv.rfind("DISPLAY=", 0) == 0 ||
        kv.rfind("QC_TEST_KEYRING=", 0) == 0) {
      continue;
    }
    env.push_back(kv);
  }
  const std::string missing_socket =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qc-no-bus-" +
      std::to_string(::getpid());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + missing_socket);
  env.push_back("QC_CREDSTORE_CHILD=1");
  std::vector<char*> envp;
  for (auto& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);

  std::string filter = "--gtest_filter=SecretServiceStoreChild.ReportsUnreachableService";
  char* argv[] = {self, filter.data(), nullptr};

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_EQ(rc, 0);
  std::string text;
  char buf[4096];
  for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, got);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;

  const std::string expected =
      "MESSAGE<Couldn't access platform storage: no Secret Service (such as gnome-keyring) "
      "answered on the D-Bus session bus: ";
  size_t count = 0;
  for (size_t at = text.find(expected); at != std::string::npos; at = text.find(expected, at + 1))
    ++count;
  EXPECT_EQ(count, 3u) << text;
}

}  // namespace
}  // namespace kestrove
