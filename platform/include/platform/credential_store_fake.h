#pragma once
// An in-memory credential store for tests, behind the same interface as the
// real one. Failures can be injected per operation; every call is counted.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace kestrove {

class FakeCredentialStore final : public CredentialStore {
 public:
  enum class Op { Read, Write, Delete };

  ~FakeCredentialStore() override;

  Status<CredentialError> read_secret(std::string_view service, std::string_view account,
                                      const SecretSink& sink) override;
  Status<CredentialError> write_secret(std::string_view service, std::string_view account,
                                       std::string_view secret) override;
  Status<CredentialError> delete_secret(std::string_view service,
                                        std::string_view account) override;

  // Every later call of `op` fails with `error` (for the given account only,
  // when one is named) until cleared with std::nullopt.
  void inject_failure(Op op, std::optional<CredentialError> error,
                      std::optional<std::string> account = std::nullopt);
  // Stores raw bytes, bypassing the interface (a secret that is not UTF-8).
  void put_raw(std::string_view service, std::string_view account, std::string_view bytes);
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  size_t size() const;
  int calls(Op op) const;

 private:
  std::optional<CredentialError> injected(Op op, std::string_view account) const;

  struct Injected {
    CredentialError error;
    std::optional<std::string> account;
  };
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::map<Op, Injected> failures_;
  std::map<Op, int> calls_;
};

}  // namespace kestrove
