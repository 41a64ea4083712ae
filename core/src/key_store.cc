/*
 * Keeps private keys in a credential store, under one service name with the contributor id as the
 * account. Loading, storing and deleting each open an entry first, which checks the id's length
 * and picks the store, then make one call to that store and add context to a failure. The signing
 * key search builds on loading: it tries a project's contributors from last to first and keeps "no
 * key" apart from "store could not be read". The state shared between calls is an atomic pointer
 * to an override store.
 */
#include "core/key_store.h"

#include <atomic>

namespace kestrove {
namespace {

// Null means the Secret Service store is used. The pointer is not owned: nothing here frees it, so
// an installed store must outlive its use, including by entries already opened.
std::atomic<CredentialStore*> g_override{nullptr};

// The account name limit of the credential stores this form is shared with.
constexpr size_t kMaxAccountBytes = 513;

ContextError with(const CredentialError& e, std::string_view context) {
  return credential_error_chain(e).context(std::string(context));
}

// One read through an opened entry; `kind` tells the caller how it failed.
Result<SecretBuffer, ContextError> load(std::string_view contributor_id,
                                        CredentialError::Kind* kind) {
  // `*kind` is written only on the failing paths. After a success it still holds whatever the
  // caller put there.
  auto entry = open_key_entry(contributor_id);
  if (!entry.ok()) {
    *kind = entry.error().kind;
    return fail(with(entry.error(), kAccessContext));
  }
  SecretBuffer text;
  auto s = entry->store->read_secret(entry->service, entry->account, [&](std::string_view secret) {
    text.reserve(secret.size());
    text.append(secret);
  });
  if (!s.ok()) {
    *kind = s.error().kind;
    return fail(with(s.error(), kLoadContext));
  }
  return text;
}

}  // namespace

CredentialStore& active_credential_store() {
  // The acquire pairs with the release in install_credential_store, so a thread that sees a new
  // pointer also sees the store it points to fully set up.
  if (CredentialStore* s = g_override.load(std::memory_order_acquire)) return *s;
  return secret_service_credential_store();
}

// Returns the store that was installed before, so a caller can put it back later. Passing null
// returns to the Secret Service store.
CredentialStore* install_credential_store(CredentialStore* store) {
  return g_override.exchange(store, std::memory_order_acq_rel);
}

ContextError credential_error_chain(const CredentialError& e) {
  std::vector<std::string> causes;
  if (e.cause) causes.push_back(*e.cause);
  return ContextError::chain(e.message, std::move(causes));
}

// Does not contact the store, so success doesn't mean that a key exists; that shows only on
// reading. The length counts bytes: 513 pass, 514 are refused. The entry keeps the store that was
// active when it was opened.
Result<KeyEntry, CredentialError> open_key_entry(std::string_view contributor_id) {
  if (contributor_id.size() > kMaxAccountBytes) {
    return fail(CredentialError::too_long("user", kMaxAccountBytes));
  }
  return KeyEntry{std::string(kCredentialService), std::string(contributor_id),
                  &active_credential_store()};
}

Result<SecretBuffer, ContextError> load_private_key(std::string_view contributor_id) {
  // Needs no initial value: load sets it when it fails, and it is not read here. A missing entry
  // is thus an error like the others.
  CredentialError::Kind kind;
  return load(contributor_id, &kind);
}

Status<ContextError> store_private_key(std::string_view contributor_id,
                                       std::string_view private_key) {
  auto entry = open_key_entry(contributor_id);
  if (!entry.ok()) return fail(with(entry.error(), kAccessContext));
  auto s = entry->store->write_secret(entry->service, entry->account, private_key);
  if (!s.ok()) return fail(with(s.error(), kStoreContext));
  return {};
}

Status<ContextError> delete_private_key(std::string_view contributor_id) {
  auto entry = open_key_entry(contributor_id);
  if (!entry.ok()) return fail(with(entry.error(), kAccessContext));
  auto s = entry->store->delete_secret(entry->service, entry->account);
  if (!s.ok()) return fail(with(s.error(), kDeleteContext));
  return {};
}

std::string no_signing_key_message(size_t count) {
  return "no signing key found in OS secure storage for any of this project's " +
         std::to_string(count) +
         " recorded contributor(s). This usually means this project was initialized on a "
         "different device or user account, or the key was deleted while the session was still "
         "tracked. If you have a key backup, use Restore from backup on the session page; if the "
         "key is unrecoverable, use \u201cI lost my key\u201d there.";
}

Result<std::optional<SigningIdentity>, ContextError> look_up_signing_key(
    const std::vector<Contributor>& contributors) {
  std::optional<ContextError> storage_failure;
  // With contributors A, B, C and a key stored only for B, C is tried and found missing, B is
  // returned and A is never tried. Had C failed with a storage error instead, B would still be
  // returned and that error dropped.
  for (auto it = contributors.rbegin(); it != contributors.rend(); ++it) {
    CredentialError::Kind kind = CredentialError::Kind::NoEntry;
    auto text = load(it->contributor_id, &kind);
    if (text.ok()) {
      return std::optional<SigningIdentity>(SigningIdentity{*it, std::move(text).value()});
    }
    // A missing entry is the ordinary case of an older identity. Anything
    // else (no Secret Service, a locked keyring, a D-Bus failure) is kept:
    // calling a store that couldn't be read "no key" would send the user to
    // the wrong remedy, and a new key after a loss is a permanent break.
    if (kind != CredentialError::Kind::NoEntry && !storage_failure) {
      storage_failure = std::move(text).error();
    }
  }
  // Reached only when no contributor's key could be loaded. One unreadable entry is enough to make
  // the answer an error and not "no key"; the first such failure met is the one reported.
  if (storage_failure) return fail(std::move(*storage_failure));
  return std::optional<SigningIdentity>();
}

Result<SigningIdentity, ContextError> find_signing_key(
    const std::vector<Contributor>& contributors) {
  // A storage failure passes through unchanged; only a search that found every entry missing, or
  // an empty list, gets the "no signing key" message.
  KS_ASSIGN_OR_RETURN(std::optional<SigningIdentity> found, look_up_signing_key(contributors));
  if (!found) return fail(ContextError::message(no_signing_key_message(contributors.size())));
  return std::move(*found);
}

}  // namespace kestrove
