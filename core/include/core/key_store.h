#pragma once
// Private signing keys in the operating system's credential store: one entry
// per contributor id under the service "kestrove-core", holding the private
// key text. The store on disk never holds a private key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/manifest.h"
#include "core/secret.h"
#include "platform/credential_store.h"
#include "platform/result.h"

namespace kestrove {

inline constexpr std::string_view kCredentialService = "kestrove-core";

// The store every operation below uses: the one installed for tests, else
// the Secret Service store, set up on first use.
CredentialStore& active_credential_store();
// Makes `store` the active store (nullptr: back to the system's); returns the
// previous override. For tests and for tools that bring their own store.
CredentialStore* install_credential_store(CredentialStore* store);

// One credential entry: service "kestrove-core" and the contributor id as
// account. Opening makes no call to the store.
struct KeyEntry {
  std::string service;
  std::string account;
  CredentialStore* store = nullptr;
};

// Fails only for an account name over the store's limit of 513 bytes.
Result<KeyEntry, CredentialError> open_key_entry(std::string_view contributor_id);

// The private key text stored for a contributor. It is not checked as a key.
Result<SecretBuffer, ContextError> load_private_key(std::string_view contributor_id);
// Creates or replaces the entry's secret. The caller keeps and wipes the text.
Status<ContextError> store_private_key(std::string_view contributor_id,
                                       std::string_view private_key);
// Removes the entry; a missing entry is a failure.
Status<ContextError> delete_private_key(std::string_view contributor_id);

struct SigningIdentity {
  Contributor contributor;
  SecretBuffer private_key;
};

// The identity of the last contributor in the list whose key can be loaded,
// newest first, one read each, stopping at the first success. Nothing when
// every read answered "no such entry" (or the list is empty): only then is
// the key known to be missing. When no key was found and some read failed
// otherwise (no Secret Service, a locked keyring, a secret that is not
// text), the first such failure is returned: the key may still be there.
Result<std::optional<SigningIdentity>, ContextError> look_up_signing_key(
    const std::vector<Contributor>& contributors);

// look_up_signing_key with a missing key as the "no signing key found"
// message, for the operations that need a key to go on.
Result<SigningIdentity, ContextError> find_signing_key(
    const std::vector<Contributor>& contributors);

// The text of find_signing_key's failure for `count` contributors.
std::string no_signing_key_message(size_t count);

// The context texts of the credential operations.
inline constexpr std::string_view kAccessContext = "failed to access OS secure storage";
inline constexpr std::string_view kLoadContext =
    "failed to retrieve private key from OS secure storage (it may have been deleted, or this may "
    "be a different machine/user account than the one this session was started on)";
inline constexpr std::string_view kStoreContext =
    "failed to store private key in OS secure storage";
inline constexpr std::string_view kDeleteContext =
    "failed to delete private key from OS secure storage";

// A credential store error as the root of a context chain: its message, then
// the underlying error's text once more when it has one.
ContextError credential_error_chain(const CredentialError& e);

}  // namespace kestrove
