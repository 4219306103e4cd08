/*
 * Stores, reads and clears text secrets in the system keyring through libsecret, under a schema
 * matched by service and user name. Each public call checks the names for NUL bytes, then makes
 * one synchronous libsecret call bound to a Deadline. The Deadline's watcher thread cancels the
 * GCancellable once secret_service_timeout passes, and failure_text turns either the time-out or
 * the GError into one message. lookup_secret runs a second search on the same deadline, so that a
 * locked entry is reported as an error rather than as a missing secret.
 */
#include "platform/secret_store.hpp"

#include <condition_variable>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace qv::platform {

namespace {

// The counterpart of a Windows credential: a target found by service and user name.
const SecretSchema* credential_schema() {
    // The schema is built once, on first use. The value-initialised SecretSchema leaves the
    // remaining attribute slots zeroed, which ends the attribute list libsecret reads.
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "com.quorvel.portal.Credential";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Cancels the call in progress once the time-out has passed: libsecret's own calls wait as long
// as D-Bus does, and a keyring that accepts a call but never answers would hold the caller.
class Deadline {
  public:
    Deadline()
        : cancellable_(g_cancellable_new()), watcher_([this](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              if (!wake.wait_for(lock, stop, secret_service_timeout, [] { return false; })) {
                  if (!stop.stop_requested()) {
                      g_cancellable_cancel(cancellable_);
                  }
              }
          }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        // The watcher is stopped and joined before the unref, so it can no longer cancel a freed
        // cancellable.
        watcher_.request_stop();
        watcher_.join();
        g_object_unref(cancellable_);
    }

    GCancellable* cancellable() const { return cancellable_; }
    // passed tells a time-out apart from any other failure.
    bool passed() const { return g_cancellable_is_cancelled(cancellable_) != FALSE; }

  private:
    GCancellable* cancellable_;
    std::jthread watcher_;
};

std::string failure_text(std::string_view action, const Deadline& deadline, const ErrorPtr& error) {
    // When the deadline has cancelled the call, the message reports the time-out instead of the
    // GError's own text.
    if (deadline.passed()) {
        return std::string(action) + " : le trousseau du système ne répond pas (plus de " +
               std::to_string(secret_service_timeout.count()) + " s)";
    }
    return std::string(action) + " : " +
           (error != nullptr ? std::string(error->message) : std::string("erreur inconnue"));
}

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

qv::Expected<void, std::string> check_names(std::string_view service, std::string_view user) {
    // The names reach libsecret as C strings, and a NUL inside one would cut it short, so the call
    // would match a different entry.
    if (holds_nul(service) || holds_nul(user)) {
        return tl::unexpected(std::string("nom de secret invalide (octet nul)"));
    }
    return {};
}

// True when the keyring holds a locked entry under these names (found without unlocking it).
qv::Expected<bool, std::string>
holds_locked_entry(const std::string& service, const std::string& user, const Deadline& deadline) {
    constexpr std::string_view action = "lecture du trousseau du système";
    GError* raw_error = nullptr;
    SecretService* secret_service =
        secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &raw_error);
    if (secret_service == nullptr) {
        return tl::unexpected(failure_text(action, deadline, ErrorPtr(raw_error)));
    }
    GHashTable* attributes = secret_attributes_build(
        credential_schema(), "service", service.c_str(), "username", user.c_str(), nullptr);
    GList* items =
        secret_service_search_sync(secret_service, credential_schema(), attributes,
                                   SECRET_SEARCH_ALL, deadline.cancellable(), &raw_error);
    // The table and the service are released before the error check, so both paths free them.
    g_hash_table_unref(attributes);
    g_object_unref(secret_service);
    const ErrorPtr error(raw_error);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return tl::unexpected(failure_text(action, deadline, error));
    }
    bool locked = false;
    // A single locked item among the matches is enough to report the keyring as locked.
    for (GList* item = items; item != nullptr; item = item->next) {
        locked = locked || secret_item_get_locked(static_cast<SecretItem*>(item->data)) != FALSE;
    }
    g_list_free_full(items, g_object_unref);
    return locked;
}

} // namespace

qv::Expected<void, std::string> store_secret(std::string_view service, std::string_view user,
                                             std::string_view secret) {
    if (auto checked = check_names(service, user); !checked) {
        return checked;
    }
    // The secret is also passed as a C string, so a NUL inside it would silently shorten what gets
    // stored.
    if (holds_nul(secret)) {
        return tl::unexpected(std::string("secret invalide (octet nul)"));
    }
    const std::string service_text(service);
    const std::string user_text(user);
    // This is the label shown for the entry; for example, service "app" and user "key" give "app
    // (key)".
    const std::string label = service_text + " (" + user_text + ")";
    std::string secret_text(secret);
    Deadline deadline;
    GError* raw_error = nullptr;
    const gboolean stored = secret_password_store_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(),
        deadline.cancellable(), &raw_error, "service", service_text.c_str(), "username",
        user_text.c_str(), nullptr);
    // The copy handed to libsecret is wiped whether or not the store succeeded.
    secret_password_wipe(secret_text.data());
    ErrorPtr error(raw_error);
    if (stored == FALSE) {
        return tl::unexpected(
            failure_text("écriture dans le trousseau du système", deadline, error));
    }
    return {};
}

qv::Expected<std::optional<std::string>, std::string> lookup_secret(std::string_view service,
                                                                    std::string_view user) {
    if (auto checked = check_names(service, user); !checked) {
        return tl::unexpected(checked.error());
    }
    const std::string service_text(service);
    const std::string user_text(user);
    Deadline deadline;
    GError* raw_error = nullptr;
    gchar* found = secret_password_lookup_sync(credential_schema(), deadline.cancellable(),
                                               &raw_error, "service", service_text.c_str(),
                                               "username", user_text.c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (error != nullptr) {
        secret_password_free(found);
        return tl::unexpected(failure_text("lecture du trousseau du système", deadline, error));
    }
    // No error and no secret can mean either that nothing is stored or that the lookup skipped a
    // locked entry.
    if (found == nullptr) {
        // The lookup passes over a locked entry as if there were none; a locked keyring is not
        // an empty one.
        auto locked = holds_locked_entry(service_text, user_text, deadline);
        if (!locked) {
            return tl::unexpected(std::move(locked).error());
        }
        if (*locked) {
            return tl::unexpected(std::string(
                "lecture du trousseau du système : le trousseau du système est verrouillé"));
        }
        // An empty optional means there is no entry at all, which user_key takes as permission to
        // create a key when it may.
        return std::optional<std::string>();
    }
    std::optional<std::string> secret(std::in_place, found);
    secret_password_free(found);
    return secret;
}

qv::Expected<void, std::string> clear_secret(std::string_view service, std::string_view user) {
    if (auto checked = check_names(service, user); !checked) {
        return checked;
    }
    const std::string service_text(service);
    const std::string user_text(user);
    Deadline deadline;
    GError* raw_error = nullptr;
    // Only the GError is checked and the call's boolean result is ignored, so a clear that removes
    // nothing does not fail.
    secret_password_clear_sync(credential_schema(), deadline.cancellable(), &raw_error, "service",
                               service_text.c_str(), "username", user_text.c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (error != nullptr) {
        return tl::unexpected(
            failure_text("suppression dans le trousseau du système", deadline, error));
    }
    return {};
}

} // namespace qv::platform
