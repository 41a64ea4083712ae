#pragma once
// A private store for the session page's tests: a temporary folder holding
// the store (KESTROVE_HOME) and the session folders, an in-memory credential
// store (or the system's), and histories written in one go: entries built,
// hashed and signed with the session's own key, so that they verify.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/entry_builder.h"
#include "core/entry_hash.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/project_init.h"
#include "core/project_state.h"
#include "platform/credential_store_fake.h"
#include "platform/files.h"
#include "private_store.h"

namespace kestrove::gui::testing {

namespace fs = std::filesystem;

inline void put_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One entry to add to a history.
struct Step {
  EventType type = EventType::ManualCheckpoint;
  std::optional<std::string> note;
  // (local_path, byte_size) of each captured file.
  std::vector<std::pair<std::string, std::uint64_t>> files;
  bool saved = false;  // "blob_store" rather than "local_only"
};

// The entry id of the n-th entry sign_steps writes.
inline std::string step_entry_id(std::uint64_t n) {
  std::string digits = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Appends signed entries to the history of the session at `folder`, one
// second apart from `first_time` (seconds since the epoch) on, in UTC, each
// built, hashed and signed with the session's own key from the credential
// store in use.
inline void sign_steps(const fs::path& folder, const std::vector<Step>& steps,
                       std::int64_t first_time = 1'767'225'600) {
  ProjectState state = load_project_state(folder).value();
  SigningIdentity id = find_signing_key(state.manifest.contributors).value();
  SigningKey key = parse_signing_key(id.private_key.view()).value();
  std::string text = file_text(state.paths.ledger_file);
  std::string parent = state.manifest.current_head_hash.value_or("");
  std::uint64_t position = state.ledger.entries.size();
  for (const Step& step : steps) {
    LedgerEntry e;
    e.entry_id = step_entry_id(position);
    e.contributor_id = id.contributor.contributor_id;
    e.causal_position = position;
    if (!parent.empty()) e.parent_entry_hashes.push_back(parent);
    e.timestamp_local = format_rfc3339(
        ZonedTime{Timestamp{first_time + static_cast<std::int64_t>(position), 0}, 0});
    e.event_type = step.type;
    e.daw_context = DawContext{"Reaper", "linux"};
    for (std::size_t i = 0; i < step.files.size(); ++i) {
      ContentReference r;
      r.ref_id = step_entry_id(position * 100 + i + 1);
      r.content_type = ContentType::DawSession;
      r.sha256_hash = std::string(64, 'a');
      r.byte_size = step.files[i].second;
      r.storage = ContentStorage{step.saved ? "blob_store" : "local_only", step.files[i].first};
      e.content_refs.push_back(std::move(r));
    }
    e.notes = step.note;
    e.entry_hash = compute_entry_hash(e).value();
    e.signature = key.sign_base64(e.entry_hash);
    parent = e.entry_hash;
    text += serialize_ledger_entry(e);
    text += '\n';
    ++position;
  }
  state.manifest.current_sequence = position;
  if (!parent.empty()) state.manifest.current_head_hash = parent;
  EXPECT_TRUE(write_manifest(state.paths.manifest_file, state.manifest).ok());
  EXPECT_TRUE(write_file_atomic(state.paths.ledger_file, text).ok());
}

// A registered session in `folder` holding one project file ("Song.rpp"),
// credited to `credit`, with its signing key in the credential store in use.
inline void start_session(const fs::path& folder, const std::string& credit,
                          const std::optional<std::string>& title, bool store_blobs = false) {
  put_file(folder / "Song.rpp", "<REAPER_PROJECT>\n");
  std::ostringstream warnings;
  InitOptions options;
  options.warnings = &warnings;
  auto made = init_project(folder, credit, title, store_blobs, options);
  if (!made.ok()) {
    ADD_FAILURE() << "init_project: " << made.error().display();
    std::abort();
  }
}

class SessionWorld : public PrivateStore {
 public:
  // With `in_memory_keys` false the system's credential store is used.
  explicit SessionWorld(bool in_memory_keys = true) : PrivateStore("qc-session", in_memory_keys) {
    fs::create_directories(store());
  }

  // A registered session in folder `name` holding one project file
  // ("Song.rpp"), credited to "Ada", with its signing key stored.
  fs::path session(const std::string& name, std::optional<std::string> title = std::nullopt,
                   bool store_blobs = false) {
    const fs::path folder = dir() / name;
    start_session(folder, "Ada", title, store_blobs);
    return folder;
  }

  // Appends signed entries to the session's history (sign_steps).
  void sign(const fs::path& folder, const std::vector<Step>& steps,
            std::int64_t first_time = 1'767'225'600) {
    sign_steps(folder, steps, first_time);
  }

  // `n` takes of the project file, each with a note.
  void takes(const fs::path& folder, int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
      steps.push_back(Step{EventType::SessionSave,
                           "Take note " + std::to_string(i + 1),
                           {{"Song.rpp", 4096u + static_cast<std::uint64_t>(i)}},
                           false});
    }
    sign(folder, steps);
  }

  ProjectState load(const fs::path& folder) {
    auto state = load_project_state(folder);
    EXPECT_TRUE(state.ok()) << (state.ok() ? "" : state.error().display());
    return std::move(state).value();
  }

  // The private key text the in-memory store holds for a contributor.
  std::optional<std::string> stored_key(const std::string& contributor_id) const {
    return keys.peek(kCredentialService, contributor_id);
  }
};

}  // namespace kestrove::gui::testing
