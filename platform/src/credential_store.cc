/*
 * Builds the errors credential stores report, pairing each kind with a finished message and
 * keeping the raw detail separately where the caller supplies one.
 */
#include "platform/credential_store.h"

namespace kestrove {

CredentialError CredentialError::no_entry() {
  return {Kind::NoEntry, "No matching credential found", std::nullopt};
}

CredentialError CredentialError::no_storage_access(std::string detail) {
  // Braced initialisers run left to right, so the message has copied `detail` before the last
  // field moves it away.
  return {Kind::NoStorageAccess, "Couldn't access platform storage: " + detail, std::move(detail)};
}

CredentialError CredentialError::platform_failure(std::string detail) {
  return {Kind::PlatformFailure, "Platform failure: " + detail, std::move(detail)};
}

CredentialError CredentialError::bad_encoding() {
  return {Kind::BadEncoding, "Password data is not valid UTF-8", std::nullopt};
}

CredentialError CredentialError::too_long(std::string_view attribute, size_t limit) {
  return {Kind::TooLong,
          "Value of '" + std::string(attribute) + "' is longer than the platform limit of " +
              std::to_string(limit) + " chars",
          std::nullopt};
}

}  // namespace kestrove
