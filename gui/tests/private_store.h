#pragma once
// The private store of a test: a temporary folder whose "store" subfolder
// KESTROVE_HOME names until the end of the scope, and, unless the system's
// is asked for, an in-memory credential store in place of the system's.
// Everything is put back and the folder removed at the end.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/key_store.h"
#include "platform/credential_store_fake.h"

namespace kestrove::gui::testing {

class PrivateStore {
 public:
  // `prefix` names the temporary folder (prefix.XXXXXX).
  explicit PrivateStore(const char* prefix, bool in_memory_keys = true) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    if (const char* old = ::getenv("KESTROVE_HOME")) old_home_ = old;
    ::setenv("KESTROVE_HOME", store().c_str(), 1);
    if (in_memory_keys) {
      previous_store_ = install_credential_store(&keys);
      installed_ = true;
    }
  }
  ~PrivateStore() {
    if (installed_) install_credential_store(previous_store_);
    if (old_home_) {
      ::setenv("KESTROVE_HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("KESTROVE_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrivateStore(const PrivateStore&) = delete;
  PrivateStore& operator=(const PrivateStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path store() const { return dir_ / "store"; }

  FakeCredentialStore keys;

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_home_;
  CredentialStore* previous_store_ = nullptr;
  bool installed_ = false;
};

}  // namespace kestrove::gui::testing
