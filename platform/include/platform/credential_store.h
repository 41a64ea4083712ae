#pragma once
// The operating system's credential store: one secret per (service, account).
//
// On Linux this is the Secret Service (gnome-keyring and friends) through
// libsecret. Its calls are synchronous and may block while a locked keyring
// asks the user to unlock it, so they belong on worker threads.
//
// Secrets never pass through a plain std::string here: a read hands the bytes
// to the caller's sink while they are still in the store library's own
// zero-on-free memory, and a write copies from the caller's buffer straight
// into that memory.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrove {

struct CredentialError {
  enum class Kind {
    NoEntry,          // nothing stored under that name
    NoStorageAccess,  // the store can't be reached or is locked
    PlatformFailure,  // any other failure the store reported
    BadEncoding,      // the stored secret is not UTF-8 text
    TooLong,          // an attribute over the store's limit
  };
  Kind kind = Kind::PlatformFailure;
  // "No matching credential found", "Couldn't access platform storage: …",
  // "Platform failure: …", "Password data is not valid UTF-8", …
  std::string message;
  // The underlying error's own text, when the store reported one.
  std::optional<std::string> cause;

  static CredentialError no_entry();
  static CredentialError no_storage_access(std::string detail);
  static CredentialError platform_failure(std::string detail);
  static CredentialError bad_encoding();
  static CredentialError too_long(std::string_view attribute, size_t limit);
};

class CredentialStore {
 public:
  using SecretSink = std::function<void(std::string_view secret)>;

  virtual ~CredentialStore() = default;

  // Looks the secret up and passes it to `sink` (called once, on success
  // only). A missing entry is Kind::NoEntry; a secret that is not UTF-8 is
  // Kind::BadEncoding.
  virtual Status<CredentialError> read_secret(std::string_view service, std::string_view account,
                                              const SecretSink& sink) = 0;
  // Creates the entry or replaces its secret.
  virtual Status<CredentialError> write_secret(std::string_view service, std::string_view account,
                                               std::string_view secret) = 0;
  // Removes the entry; a missing entry is Kind::NoEntry.
  virtual Status<CredentialError> delete_secret(std::string_view service,
                                                std::string_view account) = 0;
};

// The Secret Service store (libsecret), created on first use and kept for
// the life of the process. Safe to call from several threads.
CredentialStore& secret_service_credential_store();

}  // namespace kestrove
