#pragma once
// A private world for the job tests: a temporary folder holding the store
// (KESTROVE_HOME) and the session folders, an in-memory credential store,
// captured warning and output lines, a short lock wait, and a way to run a
// job body on the test thread and take the one message it sends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "core/entry_builder.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/lock_file.h"
#include "core/project_init.h"
#include "core/project_state.h"
#include "core/registry.h"
#include "jobs/job_files.h"
#include "jobs/job_protocol.h"
#include "platform/credential_store_fake.h"
#include "private_store.h"

namespace kestrove::gui::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class JobWorld : public PrivateStore {
 public:
  JobWorld() : PrivateStore("kestrove_jobs") { set_job_lock_timeout(300ms); }
  ~JobWorld() {
    set_file_fault_hook({});
    set_job_lock_timeout(kLockTimeout);
  }
  fs::path registry_file() const { return store() / "registry.json"; }

  // A new folder in the world (with its parents).
  fs::path folder(const std::string& name) const {
    fs::create_directories(dir() / name);
    return dir() / name;
  }

  // A tracked session in `folder` with `takes` signed entries.
  InitOutcome make_session(const fs::path& folder, std::optional<std::string> title = "Song",
                           int takes = 0) {
    std::ostringstream init_warnings;
    InitOptions options;
    options.warnings = &init_warnings;
    auto made = init_project(folder, "Ada", title, false, options);
    if (!made.ok()) {
      ADD_FAILURE() << "init_project: " << made.error().display();
      std::abort();
    }
    append_takes(folder, takes);
    return made.value();
  }

  static void append_takes(const fs::path& folder, int takes) {
    if (takes == 0) return;
    ProjectState state = load_project_state(folder).value();
    SigningIdentity id = find_signing_key(state.manifest.contributors).value();
    SigningKey key = parse_signing_key(id.private_key.view()).value();
    for (int i = 0; i < takes; ++i) {
      EntryDraft draft;
      draft.notes = "take " + std::to_string(i);
      auto appended = append_entry(state.paths, state.manifest, id.contributor.contributor_id, key,
                                   std::move(draft));
      if (!appended.ok()) {
        ADD_FAILURE() << "append_entry: " << appended.error().display();
        std::abort();
      }
    }
  }

  Registry registry() const { return load_registry(registry_file()).value(); }

  std::ostringstream warnings;
  std::ostringstream output;

 private:
  ScopedJobStreams streams_{&warnings, &output};
};

// Runs a job body on this thread and returns the one message it sent.
template <class F, class... Args>
JobResult run_once(F&& body, Args... args) {
  auto [tx, rx] = make_job_channel();
  std::invoke(std::forward<F>(body), std::move(tx), std::move(args)...);
  auto result = rx.try_receive();
  if (!result) {
    ADD_FAILURE() << "the job sent nothing";
    std::abort();
  }
  EXPECT_FALSE(rx.try_receive().has_value()) << "the job sent more than one message";
  EXPECT_TRUE(rx.disconnected()) << "the job kept its sender";
  return std::move(*result);
}

// The variant V of a result; fails the test on another variant.
template <class V>
V& as(JobResult& result) {
  V* v = result.get_if<V>();
  if (v == nullptr) {
    ADD_FAILURE() << "unexpected variant " << static_cast<int>(result.kind());
    std::abort();
  }
  return *v;
}

inline std::string full_error(const JobResult& result) {
  const JobError* e = result.error();
  return e ? error_full_form(*e) : std::string("(success)");
}

}  // namespace kestrove::gui::testing
