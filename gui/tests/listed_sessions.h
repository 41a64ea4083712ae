#pragma once
// Sessions for the tests of the session lists, written straight into the
// store that KESTROVE_HOME names: the folder's pointer file, manifest.json,
// config.json, a ledger of signed entries written in one go, and a registry
// row. No signing key is stored anywhere: the lists never need one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/entry_builder.h"
#include "core/entry_hash.h"
#include "core/keys.h"
#include "core/ledger_entry.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry_ops.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "platform/files.h"

namespace kestrove::gui::testing {

struct ListedSession {
  std::filesystem::path folder;
  std::string work_id;
  ProjectPaths paths;
};

inline const SigningKey& listed_sessions_key() {
  static const SigningKey* key = [] {
    auto pair = generate_keypair();
    auto parsed = parse_signing_key(pair.value().private_key.view());
    return new SigningKey(std::move(parsed).value());
  }();
  return *key;
}

// A work_id of its own for the n-th session of a test program.
inline std::string listed_work_id(unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "7a1c2a7e-8b3d-4e6f-a1b2-%012x", n);
  return text;
}

// `entries` signed entries, one minute apart, the newest at `newest`; each
// names `daw` when given. Entry i is of event type `types[i]` when given,
// else a manual checkpoint. The folder is created; the session is registered
// with `title` unless `registered` is false.
inline ListedSession make_listed_session(const std::filesystem::path& folder,
                                         std::optional<std::string> title, std::size_t entries,
                                         std::optional<std::string> daw = std::nullopt,
                                         std::optional<Timestamp> newest = std::nullopt,
                                         bool registered = true,
                                         const std::vector<EventType>& types = {}) {
  static unsigned counter = 0;
  ListedSession s;
  s.folder = folder;
  s.work_id = listed_work_id(++counter);
  std::filesystem::create_directories(folder);
  s.paths = project_paths(folder, s.work_id).value();
  std::filesystem::create_directories(s.paths.objects_dir);
  EXPECT_TRUE(write_pointer_file(s.paths.pointer_file, s.work_id).ok());
  WorkManifest manifest;
  manifest.schema_version = "0.2";
  manifest.work_id = s.work_id;
  manifest.title = title;
  manifest.created_at = "2026-01-01T00:00:00+00:00";
  const std::string contributor = "c0000000-0000-4000-8000-000000000001";
  manifest.contributors.push_back(Contributor{contributor, "Ada",
                                              listed_sessions_key().public_key_text(),
                                              manifest.created_at, std::nullopt, std::nullopt});
  const Timestamp last = newest.value_or(now_timestamp());
  std::string text;
  std::string parent;
  for (std::size_t i = 0; i < entries; ++i) {
    LedgerEntry e;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", static_cast<unsigned>(i));
    e.entry_id = id;
    e.contributor_id = contributor;
    e.causal_position = i;
    if (!parent.empty()) e.parent_entry_hashes.push_back(parent);
    const Timestamp at{last.seconds - static_cast<std::int64_t>((entries - 1 - i) * 60), 0};
    e.timestamp_local = format_local_rfc3339(at);
    if (i < types.size()) e.event_type = types[i];
    if (daw) e.daw_context = DawContext{*daw, "linux"};
    e.notes = "take " + std::to_string(i);
    e.entry_hash = compute_entry_hash(e).value();
    e.signature = listed_sessions_key().sign_base64(e.entry_hash);
    parent = e.entry_hash;
    text += serialize_ledger_entry(e);
    text += '\n';
  }
  manifest.current_sequence = entries;
  if (entries > 0) manifest.current_head_hash = parent;
  EXPECT_TRUE(write_manifest(s.paths.manifest_file, manifest).ok());
  EXPECT_TRUE(write_project_config(s.paths.config_file, ProjectConfig{}).ok());
  EXPECT_TRUE(write_file_atomic(s.paths.ledger_file, text).ok());
  if (registered) {
    EXPECT_TRUE(register_project(s.work_id, folder.string(), title).ok());
  }
  return s;
}

}  // namespace kestrove::gui::testing
