#pragma once
// One user's messenger: the client attached on the user's bus, the contacts
// and their presence, and the user's applications (applications.h). Plain
// C++; the D-Bus endpoint (dbus_endpoint.h) feeds it and carries its answers.
#include "messenger/applications.h"
#include "messenger/errors.h"
#include "messenger/network.h"

#include <string>
#include <string_view>
#include <vector>

namespace messenger {

// How the session reaches clients on its bus. Both calls return at once.
class ClientLink {
public:
    virtual void attach(const std::string& client, int code) = 0;
    virtual void notify(const std::string& client, const std::string& text) = 0;

protected:
    ~ClientLink() = default;
};

class Session final : public NetworkEvents {
public:
    // Attach codes sent to clients.
    static constexpr int attachSuccess = 0;
    static constexpr int attachRefused = 2;
    static constexpr int attachNotAvailable = 3;
    static constexpr int apiAvailable = 0x8001;

    // Longest command text taken (the client's own command buffer).
    static constexpr size_t maxCommandBytes = 131328;

    // `name` prefixes the log lines (local mode serves several users).
    Session(std::string name, Network& network, ClientLink& clients);

    // Starts the network's login.
    void start();

    // A client broadcast a discover request.
    void discover(const std::string& client);
    // A command from `client`; false when it is not the attached client.
    // Every reply is notified before this returns.
    bool command(const std::string& client, std::string_view text);
    // `client` left the bus.
    void clientGone(const std::string& client);
    // About once a second: streams whose data nobody reads are closed.
    void tick(Applications::Clock::time_point now) { applications_.closeUnread(now); }

    // For the applications and the log.
    void notify(const std::string& text);
    void reply(Error error);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool loggedIn() const { return loggedIn_; }
    const std::string& ownHandle() const { return ownHandle_; }
    bool isContact(const std::string& handle) const;
    bool isOnline(const std::string& handle) const;
    std::vector<std::string> onlineContacts() const;
    void setVerbose(bool verbose) { verbose_ = verbose; }
    Network& network() { return network_; }

    // NetworkEvents
    void onLoggedIn(const std::string& ownHandle) override;
    void onLoggedOut(const std::string& reason) override;
    void onContactAdded(const std::string& handle) override;
    void onContactRemoved(const std::string& handle) override;
    void onPresence(const std::string& handle, Presence presence) override;
    bool onStreamOffered(const std::string& handle, const std::string& application,
                         const std::string& streamId) override;
    bool onStreamData(const std::string& handle, const std::string& streamId,
                      const Bytes& data) override;
    void onStreamClosed(const std::string& handle, const std::string& streamId) override;
    void onDatagram(const std::string& handle, const std::string& streamId,
                    const Bytes& data) override;
    void onApplicationsChanged(const std::string& handle) override;
    void onContactRequest(const std::string& handle) override;

private:
    struct Contact {
        std::string handle;
        Presence presence = Presence::Offline;
    };

    void handleCommand(const std::vector<std::string_view>& words, std::string_view text);
    void getUser(const std::vector<std::string_view>& words);
    Contact* findContact(std::string_view handle);
    const Contact* findContact(std::string_view handle) const;

    std::string name_;
    Network& network_;
    ClientLink& clients_;
    Applications applications_;
    std::string attached_;             // unique bus name of the attached client
    std::vector<std::string> waiting_;  // clients told "not available"
    bool loggedIn_ = false;
    bool verbose_ = false;
    std::string ownHandle_;
    std::vector<Contact> contacts_;
};

const char* presenceText(Presence presence);

}  // namespace messenger
