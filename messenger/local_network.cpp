/*
 * Connects users inside one process with no server. LocalNetwork keeps a map from handle to User,
 * and each User is the Network that one session uses. Every action is posted through post_ and
 * looks its peers up again by handle when it runs, so a user destroyed in between is skipped or
 * reported as a failure. start puts the user in the map; the posted task then marks it logged in
 * and makes it and every other logged-in user mutual online contacts. A user's destructor removes
 * it from the map and posts Offline to the users left.
 */
#include "messenger/local_network.h"

#include <utility>

namespace messenger {

class LocalNetwork::User final : public Network {
public:
    User(LocalNetwork& hub, std::string handle) : hub_(hub), handle_(std::move(handle)) {}

    ~User() override
    {
        // A user that was never started is not in the map, so there is nothing to undo.
        if (!events_)
            return;
        hub_.users_.erase(handle_);
        for (auto& [handle, user] : hub_.users_)
            hub_.post_([&hub = hub_, other = handle, me = handle_] {
                if (User* peer = hub.find(other))
                    peer->events_->onPresence(me, Presence::Offline);
            });
    }

    void start(NetworkEvents& events) override
    {
        events_ = &events;
        hub_.users_[handle_] = this;
        hub_.post_([&hub = hub_, me = handle_] {
            User* self = hub.find(me);
            if (!self)
                return;
            self->loggedIn_ = true;
            self->events_->onLoggedIn(me);
            for (auto& [handle, user] : hub.users_) {
                // Skips this user and any user whose own login task has not run yet. Such a user
                // pairs with this one when its task runs, because this one is logged in by then.
                if (user == self || !user->loggedIn_)
                    continue;
                self->events_->onContactAdded(handle);
                self->events_->onPresence(handle, Presence::Online);
                user->events_->onContactAdded(me);
                user->events_->onPresence(me, Presence::Online);
            }
        });
    }

    void publishApplications(const std::vector<std::string>& names) override
    {
        // An unchanged list sends nothing. Otherwise every other user gets onApplicationsChanged
        // and can fetch the list with queryApplications.
        if (names == applications_)
            return;
        applications_ = names;
        for (auto& [handle, user] : hub_.users_)
            if (user != this)
                hub_.post_([&hub = hub_, other = handle, me = handle_] {
                    if (User* peer = hub.find(other); peer && hub.find(me))
                        peer->events_->onApplicationsChanged(me);
                });
    }

    void queryApplications(const std::string& handle,
                           std::function<void(std::vector<std::string>)> done) override
    {
        hub_.post_([&hub = hub_, handle, done = std::move(done)] {
            User* peer = hub.find(handle);
            // An unknown or departed handle gets an empty list, not a failure.
            done(peer ? peer->applications_ : std::vector<std::string>{});
        });
    }

    void openStream(const std::string& handle, const std::string& application,
                    const std::string& streamId, std::function<void(bool)> done) override
    {
        hub_.post_([&hub = hub_, me = handle_, handle, application, streamId,
                    done = std::move(done)] {
            User* peer = hub.find(handle);
            // done gets false if either end is gone or the peer refuses the offer.
            done(peer && hub.find(me) && peer->events_->onStreamOffered(me, application, streamId));
        });
    }

    void sendStreamData(const std::string& handle, const std::string& streamId, Bytes data,
                        std::function<void(bool)> done) override
    {
        hub_.post_([&hub = hub_, me = handle_, handle, streamId, data = std::move(data),
                    done = std::move(done)] {
            User* peer = hub.find(handle);
            done(peer && hub.find(me) && peer->events_->onStreamData(me, streamId, data));
        });
    }

    void closeStream(const std::string& handle, const std::string& streamId) override
    {
        hub_.post_([&hub = hub_, me = handle_, handle, streamId] {
            if (User* peer = hub.find(handle))
                peer->events_->onStreamClosed(me, streamId);
        });
    }

    void sendDatagram(const std::string& handle, const std::string& streamId, Bytes data) override
    {
        hub_.post_([&hub = hub_, me = handle_, handle, streamId, data = std::move(data)] {
            if (User* peer = hub.find(handle))
                peer->events_->onDatagram(me, streamId, data);
        });
    }

    // Every user is everyone's contact here, and stays one.
    void listContacts(std::function<void(std::vector<ContactEntry>)> done) override
    {
        hub_.post_([&hub = hub_, me = handle_, done = std::move(done)] {
            std::vector<ContactEntry> entries;
            for (auto& [handle, user] : hub.users_)
                if (handle != me && user->loggedIn_)
                    entries.push_back({handle, "both", false, false, Presence::Online});
            done(std::move(entries));
        });
    }

    void changeContact(ContactChange, const std::string&, std::function<void(bool)> done) override
    {
        // Contacts cannot change here, so every change reports false, still asynchronously like
        // the other calls.
        hub_.post_([done = std::move(done)] { done(false); });
    }

private:
    LocalNetwork& hub_;
    std::string handle_;
    NetworkEvents* events_ = nullptr;
    bool loggedIn_ = false;
    std::vector<std::string> applications_;
};

LocalNetwork::LocalNetwork(Post post) : post_(std::move(post)) {}

LocalNetwork::~LocalNetwork() = default;

LocalNetwork::User* LocalNetwork::find(const std::string& handle) const
{
    auto it = users_.find(handle);
    return it == users_.end() ? nullptr : it->second;
}

std::unique_ptr<Network> LocalNetwork::join(const std::string& handle)
{
    // The new User is not in the map until its start is called.
    return std::make_unique<User>(*this, handle);
}

}  // namespace messenger
