#pragma once
// A private world for the tests of the take, key, storage and evidence jobs:
// a temporary folder holding the store (KESTROVE_HOME) and the session
// folders, an in-memory credential store, the jobs' warning and output lines
// captured, and a way to run a job body on the test thread and take the one
// message it sends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "core/chain_verify.h"
#include "core/key_store.h"
#include "core/project_init.h"
#include "core/project_state.h"
#include "jobs/job_protocol.h"
#include "platform/credential_store_fake.h"
#include "private_store.h"

namespace kestrove::gui::jobtest {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `body(sender, args...)` on this thread and returns the one result it
// sent (a test failure when it sent none).
template <class F, class... Args>
JobResult run_job(F body, Args&&... args) {
  auto [sender, receiver] = make_job_channel();
  body(sender, std::forward<Args>(args)...);
  auto result = receiver.try_receive();
  if (!result) {
    ADD_FAILURE() << "the job sent no result";
    return job_failure(JobResultKind::Checkpointed, JobError::message("no result"));
  }
  EXPECT_FALSE(receiver.try_receive().has_value()) << "the job sent more than one result";
  return std::move(*result);
}

// The success value of a result of variant V, or a test failure showing the
// error.
template <class V>
const auto& success(const JobResult& r) {
  const V* v = r.get_if<V>();
  EXPECT_NE(v, nullptr) << "result of another variant: " << static_cast<int>(r.kind());
  static const decltype(v->result) missing = fail(JobError::message("wrong variant"));
  if (!v) return missing;
  EXPECT_TRUE(v->result.ok()) << error_full_form(v->result.error());
  return v->result;
}

// The full form of the error a result holds, or "" for a success.
inline std::string error_text(const JobResult& r) {
  const JobError* e = r.error();
  return e ? error_full_form(*e) : std::string();
}

class TakeWorld : public testing::PrivateStore {
 public:
  // With `in_memory_keys` false the system's credential store is used.
  explicit TakeWorld(bool in_memory_keys = true)
      : testing::PrivateStore("kestrove_takes", in_memory_keys), streams_(&warnings_, &output_) {}

  // A new session in folder `name`, credited to "Ada", with its first
  // signing key in the in-memory store.
  fs::path session(const std::string& name, bool keep_copies = false,
                   std::optional<std::string> title = std::nullopt) {
    const fs::path folder = dir() / name;
    std::ostringstream init_warnings;
    InitOptions options;
    options.warnings = &init_warnings;
    auto made = init_project(folder, "Ada", title, keep_copies, options);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().display());
    return folder;
  }

  ProjectState load(const fs::path& folder) {
    auto state = load_project_state(folder);
    EXPECT_TRUE(state.ok()) << (state.ok() ? "" : state.error().display());
    return std::move(state).value();
  }

  // Whether the whole ledger of the session verifies.
  bool verifies(const fs::path& folder) {
    const ProjectState s = load(folder);
    const VerifyReport report = verify_chain(s.manifest.contributors, s.ledger.entries);
    return !report.issue.has_value();
  }

  // The private key text the in-memory store holds for a contributor.
  std::optional<std::string> stored_key(const std::string& contributor_id) const {
    return keys.peek(kCredentialService, contributor_id);
  }

  // Warning and output lines printed so far; taking them clears them.
  std::string take_warnings() {
    std::string s = warnings_.str();
    warnings_.str("");
    return s;
  }
  std::string take_output() {
    std::string s = output_.str();
    output_.str("");
    return s;
  }

 private:
  std::ostringstream warnings_;
  std::ostringstream output_;
  ScopedJobStreams streams_;
};

}  // namespace kestrove::gui::jobtest
