/*
 * Keeps one password per XMPP account in the Secret Service through libsecret's synchronous calls.
 * Items are tagged with a single "account" attribute holding the jid, which is how they are stored
 * and found again. Every failure arrives as a GError, which takeError turns into text and frees.
 */
#include "messenger/secret_store.h"

#include <libsecret/secret.h>

namespace messenger {

namespace {

const SecretSchema* schema()
{
    // Built once and returned by address, so the pointer stays valid for the whole run. The
    // nullptr-named entry ends the attribute list.
    static const SecretSchema passwords = {
        "net.corvane.Messenger.Password",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &passwords;
}

std::string takeError(GError* error)
{
    // Accepts a null error and reports "unknown error" for it. The GError is freed here, so
    // callers must not touch it afterwards.
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

}  // namespace

bool secretStoreRunning(std::string& error)
{
    GError* failure = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure);
    if (!service) {
        error = takeError(failure);
        return false;
    }
    // Only the presence of the service matters here, so the reference is released at once.
    g_object_unref(service);
    return true;
}

SecretLookup lookUpPassword(const std::string& jid, std::string& password, std::string& error)
{
    // A lookup with no store on the bus finds nothing and says nothing: ask
    // the store itself first.
    if (!secretStoreRunning(error))
        return SecretLookup::NoStore;
    GError* failure = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &failure, "account", jid.c_str(), nullptr);
    if (failure) {
        error = takeError(failure);
        return SecretLookup::NoStore;
    }
    // A null result with no error means the store runs but has no item for this jid.
    if (!found)
        return SecretLookup::Missing;
    password = found;
    // The secret is copied into `password` before libsecret's buffer is freed.
    secret_password_free(found);
    return SecretLookup::Found;
}

bool storePassword(const std::string& jid, const std::string& password, std::string& error)
{
    GError* failure = nullptr;
    const std::string label = "Corvane messenger: " + jid;
    if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                                    &failure, "account", jid.c_str(), nullptr)) {
        error = takeError(failure);
        return false;
    }
    return true;
}

}  // namespace messenger
