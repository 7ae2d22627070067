#pragma once
// The presence of every contact as XMPP reports it: per resource (each client
// the contact has logged in with), summed up as the one status the messenger
// shows for the contact.
#include "messenger/network.h"

#include <map>
#include <string>
#include <vector>

namespace messenger::xmpp {

class PresenceBook {
public:
    // Records one resource's presence (Offline removes it) and returns the
    // contact's status: the most available of its resources, Offline when it
    // has none.
    Presence set(const std::string& handle, const std::string& resource, Presence presence);
    Presence of(const std::string& handle) const;
    // The resources of a contact that are online, in a stable order.
    std::vector<std::string> resources(const std::string& handle) const;
    // Forgets a contact, or everyone (the own connection was lost).
    void forget(const std::string& handle) { contacts_.erase(handle); }
    void clear() { contacts_.clear(); }

private:
    std::map<std::string, std::map<std::string, Presence>> contacts_;
};

}  // namespace messenger::xmpp
