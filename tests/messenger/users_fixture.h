#pragma once
// Messenger sessions of several users on one in-process network, each with a
// recording client, and the event queue that stands in for the main loop.
#include "messenger/local_network.h"
#include "messenger/session.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace messenger {

// Records what the session sends to clients on the bus.
struct RecordingClients : ClientLink {
    std::vector<std::pair<std::string, int>> attaches;
    std::vector<std::string> notes;  // texts notified to the attached client

    void attach(const std::string& client, int code) override { attaches.emplace_back(client, code); }
    void notify(const std::string&, const std::string& text) override { notes.push_back(text); }

    // The notes since the last call.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(notes);
        return taken;
    }
};

class UsersFixture : public ::testing::Test {
protected:
    struct User {
        std::unique_ptr<Network> network;
        RecordingClients clients;
        std::unique_ptr<Session> session;
    };

    // Joins a user and logs them in (the queue is run).
    User& addUser(const std::string& handle)
    {
        auto& user = users_[handle];
        user = std::make_unique<User>();
        user->network = hub_.join(handle);
        user->session = std::make_unique<Session>(handle, *user->network, user->clients);
        user->session->start();
        runQueue();
        return *user;
    }

    // Adds a user and attaches their client ":handle".
    User& addAttachedUser(const std::string& handle)
    {
        User& user = addUser(handle);
        user.session->discover(":" + handle);
        user.clients.take();
        return user;
    }

    void removeUser(const std::string& handle) { users_.erase(handle); }

    // A command from the user's attached client; returns the replies that
    // arrived within the call.
    std::vector<std::string> command(const std::string& handle, const std::string& text)
    {
        User& user = *users_.at(handle);
        user.clients.take();
        EXPECT_TRUE(user.session->command(":" + handle, text)) << text;
        return user.clients.take();
    }

    // Lets the network deliver; returns what each user's client got meanwhile.
    std::vector<std::string> later(const std::string& handle)
    {
        runQueue();
        return users_.at(handle)->clients.take();
    }

    // What the user's client got since the last look, without running the queue.
    std::vector<std::string> seen(const std::string& handle) { return users_.at(handle)->clients.take(); }

    void runQueue()
    {
        while (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            task();
        }
    }

    std::deque<std::function<void()>> queue_;
    LocalNetwork hub_{[this](std::function<void()> task) { queue_.push_back(std::move(task)); }};
    std::map<std::string, std::unique_ptr<User>> users_;
};

using Notes = std::vector<std::string>;

}  // namespace messenger
