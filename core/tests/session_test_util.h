/*
 * Builds a ready session on disk and appends signed entries to it. Constructing a TestSession
 * points KESTROVE_HOME at a temporary folder, makes an owner identity, derives the paths and
 * writes the manifest listing that owner. append then passes the same paths, manifest and key to
 * append_entry, so successive calls work on one ledger.
 */
#pragma once
// A session in a private store for the ledger tests: store folder, manifest
// with one contributor and that contributor's signing key. Built directly,
// without init_project, so the tests of appending and verifying stand alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/entry_builder.h"
#include "core/keys.h"
#include "core/manifest.h"
#include "core/store_paths.h"
#include "store_test_util.h"

namespace kestrove::testing {

struct TestIdentity {
  Contributor contributor;
  SigningKey key;
};

inline TestIdentity make_identity(const std::string& id, const std::string& name) {
  auto pair = generate_keypair();
  EXPECT_TRUE(pair.ok());
  // The signing key is parsed from the generated private key, so it matches the public key stored
  // in the contributor.
  auto key = parse_signing_key(pair->private_key.view());
  EXPECT_TRUE(key.ok());
  Contributor c{id,           name,        pair->public_key, "2026-01-01T00:00:00+00:00",
                std::nullopt, std::nullopt};
  return TestIdentity{std::move(c), std::move(key).value()};
}

class TestSession {
 public:
  explicit TestSession(const std::string& work_id = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718")
      : home_("KESTROVE_HOME", (dir_ / "store").string()),
        owner_(make_identity("c0000000-0000-4000-8000-000000000001", "Ada")) {
    std::filesystem::create_directories(dir_ / "folder");
    // KESTROVE_HOME is already set by the initializer list, so the store paths derived here land
    // inside the temporary folder.
    auto p = project_paths(dir_ / "folder", work_id);
    EXPECT_TRUE(p.ok());
    paths_ = p.value();
    std::filesystem::create_directories(paths_.store_dir);
    manifest_.schema_version = "0.2";
    manifest_.work_id = work_id;
    manifest_.title = "Song";
    manifest_.created_at = "2026-01-01T00:00:00+00:00";
    manifest_.contributors.push_back(owner_.contributor);
    EXPECT_TRUE(write_manifest(paths_.manifest_file, manifest_).ok());
  }

  const ProjectPaths& paths() const { return paths_; }
  WorkManifest& manifest() { return manifest_; }
  TestIdentity& owner() { return owner_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  Result<LedgerEntry, ContextError> append(const std::string& note) {
    EntryDraft d;
    d.notes = note;
    return append_entry(paths_, manifest_, owner_.contributor.contributor_id, owner_.key,
                        std::move(d));
  }

 private:
  // Declaration order matters: home_ is initialized from dir_, so dir_ comes first. Destruction
  // runs backwards, restoring the variable before the folder is deleted.
  TempDir dir_;
  ScopedEnv home_;
  TestIdentity owner_;
  ProjectPaths paths_;
  WorkManifest manifest_;
};

}  // namespace kestrove::testing
