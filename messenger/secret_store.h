#pragma once
// The desktop's secret store (the Secret Service on the session bus, through
// libsecret), keeping one password per XMPP account.
#include <string>

namespace messenger {

enum class SecretLookup {
    Found,
    Missing,  // the store runs but has no password for the account
    NoStore,  // no store answers on this session bus
};

// Whether a store answers on the session bus (a desktop starts one on
// demand); when not, `error` says why.
bool secretStoreRunning(std::string& error);

// Looks the account's password up; with NoStore, `error` says why.
SecretLookup lookUpPassword(const std::string& jid, std::string& password, std::string& error);

// Stores the account's password in the default collection; false with a
// reason in `error`.
bool storePassword(const std::string& jid, const std::string& password, std::string& error);

}  // namespace messenger
