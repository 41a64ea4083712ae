#pragma once
// Turning a folder into a tracked session: its history in the central store,
// a first signing identity in the credential store, and the pointer file and
// registry row that link the folder to both.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/lock_file.h"
#include "platform/result.h"

namespace kestrove {

struct InitOutcome {
  std::string work_id;
  std::string contributor_id;
  std::filesystem::path store_dir;
  std::filesystem::path pointer_file;
  std::filesystem::path folder;  // as the caller gave it
  std::optional<std::string> title;
  bool folder_created = false;  // the folder did not exist when the call began
};

struct InitOptions {
  // How long registration waits for the registry lock.
  std::chrono::nanoseconds registry_lock_timeout = kLockTimeout;
  // Where the registration warning goes; the standard error stream when null.
  std::ostream* warnings = nullptr;
};

// Creates the folder when missing, the store folder, a key pair (private key
// into the credential store), manifest.json, config.json (with `store_blobs`),
// an empty ledger, the pointer file and the registry row, in that order. The
// first failure ends the call and nothing already made is undone. A failed
// registration is only a WARNING line: the call still succeeds.
Result<InitOutcome, ContextError> init_project(const std::filesystem::path& folder,
                                               const std::string& display_name,
                                               const std::optional<std::string>& title,
                                               bool store_blobs, const InitOptions& options = {});

// The title a new session gets: `title` when it holds a character that is
// not white space (kept untrimmed), else the folder's last component, else
// nothing.
std::optional<std::string> choose_title(const std::filesystem::path& folder,
                                        const std::optional<std::string>& title);

}  // namespace kestrove
