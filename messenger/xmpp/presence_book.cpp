/*
 * Keeps each contact's resources with their presence in sorted maps and sums them into one status
 * on every change.
 */
#include "messenger/xmpp/presence_book.h"

#include <algorithm>

namespace messenger::xmpp {

Presence PresenceBook::set(const std::string& handle, const std::string& resource, Presence presence)
{
    // operator[] makes an entry even for an Offline report, so the emptiness check below removes
    // it again; an Offline from an unknown contact thus leaves no trace and returns Offline.
    auto& resources = contacts_[handle];
    if (presence == Presence::Offline)
        resources.erase(resource);
    else
        resources[resource] = presence;
    if (resources.empty())
        contacts_.erase(handle);
    return of(handle);
}

Presence PresenceBook::of(const std::string& handle) const
{
    const auto it = contacts_.find(handle);
    if (it == contacts_.end())
        return Presence::Offline;
    // Presence lists the statuses from the most to the least available.
    Presence best = Presence::Offline;
    for (const auto& [resource, presence] : it->second)
        best = std::min(best, presence);
    return best;
}

std::vector<std::string> PresenceBook::resources(const std::string& handle) const
{
    std::vector<std::string> names;
    // Resource names come in the map's sorted order.
    if (const auto it = contacts_.find(handle); it != contacts_.end())
        for (const auto& [resource, presence] : it->second)
            names.push_back(resource);
    return names;
}

}  // namespace messenger::xmpp
