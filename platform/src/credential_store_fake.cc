/*
 * Keeps secrets in memory, in a map keyed by service and account, with one mutex over the entries,
 * call counts and injected failures. Reading, writing and deleting each count the call first, then
 * look for an injected failure, and only then touch the entries, so a call made to fail is still
 * counted and changes nothing.
 */
#include "platform/credential_store_fake.h"

#include <glib.h>
#include <string.h>

namespace kestrove {
namespace {

// Growing to the full capacity first lets the wipe reach bytes a longer earlier value left past
// the current end, and it never reallocates. explicit_bzero is used because the compiler may not
// drop it.
void zero_string(std::string& s) {
  s.resize(s.capacity());
  explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

FakeCredentialStore::~FakeCredentialStore() {
  for (auto& [key, secret] : entries_) zero_string(secret);
}

// Call with mu_ held. A failure without an account hits every account, and it stays in force until
// inject_failure replaces or clears it.
std::optional<CredentialError> FakeCredentialStore::injected(Op op,
                                                             std::string_view account) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  if (it->second.account && *it->second.account != account) return std::nullopt;
  return it->second.error;
}

Status<CredentialError> FakeCredentialStore::read_secret(std::string_view service,
                                                         std::string_view account,
                                                         const SecretSink& sink) {
  std::string copy;
  {
    // The lock ends with this block, before the sink runs, so a sink that calls back into the
    // store doesn't deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    ++calls_[Op::Read];
    if (auto e = injected(Op::Read, account)) return fail(*e);
    auto it = entries_.find({std::string(service), std::string(account)});
    if (it == entries_.end()) return fail(CredentialError::no_entry());
    // Neither write_secret nor put_raw checks the encoding, so it is checked here.
    if (!g_utf8_validate_len(it->second.data(), it->second.size(), nullptr)) {
      return fail(CredentialError::bad_encoding());
    }
    copy.reserve(it->second.size());
    copy.append(it->second);
  }
  sink(copy);
  zero_string(copy);
  return {};
}

Status<CredentialError> FakeCredentialStore::write_secret(std::string_view service,
                                                          std::string_view account,
                                                          std::string_view secret) {
  std::lock_guard<std::mutex> lock(mu_);
  ++calls_[Op::Write];
  if (auto e = injected(Op::Write, account)) return fail(*e);
  // Indexing creates an empty slot for a new pair, so this both inserts and replaces.
  std::string& slot = entries_[{std::string(service), std::string(account)}];
  // The old secret is wiped before reserve, which may free its buffer for a larger one.
  zero_string(slot);
  slot.reserve(secret.size());
  slot.append(secret);
  return {};
}

Status<CredentialError> FakeCredentialStore::delete_secret(std::string_view service,
                                                           std::string_view account) {
  std::lock_guard<std::mutex> lock(mu_);
  ++calls_[Op::Delete];
  if (auto e = injected(Op::Delete, account)) return fail(*e);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return fail(CredentialError::no_entry());
  zero_string(it->second);
  entries_.erase(it);
  return {};
}

// Each operation holds one failure: a second injection replaces the first even when it names
// another account, and an empty `error` clears it.
void FakeCredentialStore::inject_failure(Op op, std::optional<CredentialError> error,
                                         std::optional<std::string> account) {
  std::lock_guard<std::mutex> lock(mu_);
  if (error) {
    failures_[op] = Injected{std::move(*error), std::move(account)};
  } else {
    failures_.erase(op);
  }
}

// Stores the bytes without counting a call or consulting injected failures.
void FakeCredentialStore::put_raw(std::string_view service, std::string_view account,
                                  std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string& slot = entries_[{std::string(service), std::string(account)}];
  zero_string(slot);
  slot.assign(bytes);
}

std::optional<std::string> FakeCredentialStore::peek(std::string_view service,
                                                     std::string_view account) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

size_t FakeCredentialStore::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

int FakeCredentialStore::calls(Op op) const {
  std::lock_guard<std::mutex> lock(mu_);
  // An operation that was never called has no entry and reads as 0.
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace kestrove
