// The credential store on the Secret Service API (libsecret).
//
// One item per (service, account), found by the two string attributes
// `service` and `account`; the secret is the text itself. Lookups that find
// nothing without an error mean "no entry"; every GError is a storage failure
// whose text is shown.

#include <libsecret/secret.h>

#include <mutex>
#include <string>

#include "platform/credential_store.h"

namespace kestrove {
namespace {

const SecretSchema* schema() {
  // DONT_MATCH_NAME: items are found by their attributes alone, whichever
  // program stored them under this (service, account).
  static const SecretSchema s = {"org.kestrove.core.SigningKey",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Maps a GError onto the store's error and frees it.
CredentialError from_gerror(GError* error) {
  // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: …" → "…"
  g_dbus_error_strip_remote_error(error);
  const std::string text = error->message != nullptr ? error->message : "unknown error";
  CredentialError out;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    out = CredentialError::no_storage_access("the keyring was not unlocked: " + text);
  } else if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) {
    out = CredentialError::no_storage_access(
        "no Secret Service (such as gnome-keyring) answered on the D-Bus session bus: " + text);
  } else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    out = CredentialError::no_storage_access("the keyring is locked: " + text);
  } else {
    out = CredentialError::platform_failure(text);
  }
  g_error_free(error);
  return out;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Status<CredentialError> read_secret(std::string_view service, std::string_view account,
                                      const SecretSink& sink) override {
    const std::string svc(service), acct(account);
    std::lock_guard<std::mutex> lock(mu_);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", svc.c_str(), "account", acct.c_str(), nullptr);
    if (error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return fail(from_gerror(error));
    }
    if (value == nullptr) return fail(CredentialError::no_entry());
    gsize len = 0;
    const gchar* bytes = secret_value_get(value, &len);
    Status<CredentialError> result;
    if (!g_utf8_validate_len(bytes, len, nullptr)) {
      result = fail(CredentialError::bad_encoding());
    } else {
      sink(std::string_view(bytes, len));
    }
    // The value lives in libsecret's non-pageable memory, which is zeroed
    // when the last reference goes.
    secret_value_unref(value);
    return result;
  }

  Status<CredentialError> write_secret(std::string_view service, std::string_view account,
                                       std::string_view secret) override {
    const std::string svc(service), acct(account);
    const std::string label = "Signing key of " + acct + " (" + svc + ")";
    std::lock_guard<std::mutex> lock(mu_);
    // secret_value_new copies the bytes into libsecret's own secure memory.
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean ok = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
        svc.c_str(), "account", acct.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) return fail(from_gerror(error));
    if (!ok) return fail(CredentialError::platform_failure("the secret was not stored"));
    return {};
  }

  Status<CredentialError> delete_secret(std::string_view service,
                                        std::string_view account) override {
    const std::string svc(service), acct(account);
    std::lock_guard<std::mutex> lock(mu_);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &error, "service", svc.c_str(), "account", acct.c_str(), nullptr);
    if (error != nullptr) return fail(from_gerror(error));
    if (!removed) return fail(CredentialError::no_entry());
    return {};
  }

 private:
  // One call at a time: a locked keyring's unlock prompt is shown once, and
  // libsecret's shared service proxy is never set up by two threads at once.
  std::mutex mu_;
};

}  // namespace

CredentialStore& secret_service_credential_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace kestrove
