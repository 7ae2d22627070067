/*
 * Tests Session on the in-process network of UsersFixture: attaching clients, contact and presence
 * notes, and losing and regaining the login. Network events run only when the test runs the queue,
 * so whether a note appears before or after runQueue shows whether Session sends it at once or
 * only after delivery.
 */
#include "users_fixture.h"

namespace messenger {
namespace {

using Attaches = std::vector<std::pair<std::string, int>>;

class SessionTest : public UsersFixture {};

TEST_F(SessionTest, OneClientAttachesAtATimeAndLeavingFreesThePlace)
{
    // Built by hand, not with addUser, so that a client can discover before the queue has run,
    // while the login is still pending.
    auto& user = *(users_["alice"] = std::make_unique<User>());
    user.network = hub_.join("alice");
    user.session = std::make_unique<Session>("alice", *user.network, user.clients);
    user.session->start();

    // Before the login finishes the client hears "not available", then
    // "available" once it has.
    user.session->discover(":1.5");
    runQueue();
    // The first discover got "not available"; the login then announced "available", and this
    // discover attaches.
    user.session->discover(":1.5");
    EXPECT_EQ(user.clients.attaches,
              (Attaches{{":1.5", Session::attachNotAvailable}, {":1.5", Session::apiAvailable},
                        {":1.5", Session::attachSuccess}}));
    EXPECT_EQ(user.clients.take(), Notes{"USERSTATUS ONLINE"});

    user.clients.attaches.clear();
    user.session->discover(":1.9");
    // While :1.5 holds the place another client is refused, and its commands are rejected.
    EXPECT_FALSE(user.session->command(":1.9", "SEARCH FRIENDS"));
    user.session->discover(":1.5");  // the attached client may discover again
    user.session->clientGone(":1.9");
    user.session->clientGone(":1.5");
    // Once :1.5 has left, its commands are rejected and the next client to discover attaches.
    EXPECT_FALSE(user.session->command(":1.5", "SEARCH FRIENDS"));
    user.session->discover(":1.9");
    EXPECT_TRUE(user.session->command(":1.9", "SEARCH FRIENDS"));
    EXPECT_EQ(user.clients.attaches,
              (Attaches{{":1.9", Session::attachRefused}, {":1.5", Session::attachSuccess},
                        {":1.9", Session::attachSuccess}}));
}

TEST_F(SessionTest, ContactsAndPresence)
{
    addAttachedUser("alice");
    EXPECT_EQ(command("alice", "SEARCH FRIENDS"), Notes{"USERS "});

    addUser("bob");
    // bob's notes arrived while addUser ran the queue, so seen finds them without running it
    // again.
    EXPECT_EQ(seen("alice"), (Notes{"USER bob BUDDYSTATUS 3", "USER bob ONLINESTATUS ONLINE"}));
    addUser("carol");
    seen("alice");

    EXPECT_EQ(command("alice", "SEARCH FRIENDS"), Notes{"USERS bob, carol"});
    EXPECT_EQ(command("alice", "GET USER carol ONLINESTATUS"), Notes{"USER carol ONLINESTATUS ONLINE"});
    EXPECT_EQ(command("alice", "GET USER alice ONLINESTATUS"), Notes{"USER alice ONLINESTATUS ONLINE"});
    EXPECT_EQ(command("alice", "GET CURRENTUSERHANDLE"), Notes{"CURRENTUSERHANDLE alice"});
    EXPECT_EQ(command("alice", "PING"), Notes{"PONG"});

    removeUser("carol");
    // Removing a user destroys its session; alice hears of it only when the queue runs.
    EXPECT_EQ(later("alice"), Notes{"USER carol ONLINESTATUS OFFLINE"});
    EXPECT_EQ(command("alice", "GET USER carol ONLINESTATUS"), Notes{"USER carol ONLINESTATUS OFFLINE"});
}

TEST_F(SessionTest, LosingTheConnectionReportsEveryoneOffline)
{
    addAttachedUser("alice");
    addUser("bob");
    seen("alice");
    users_.at("alice")->session->onLoggedOut("server went away");
    // On logout every contact is reported offline before alice's own status.
    EXPECT_EQ(seen("alice"), (Notes{"USER bob ONLINESTATUS OFFLINE", "USERSTATUS OFFLINE"}));
    command("alice", "CREATE APPLICATION CVN000spell1");
    // While logged out, a command needing the network answers ERROR 10.
    EXPECT_EQ(command("alice", "ALTER APPLICATION CVN000spell1 CONNECT bob"), Notes{"ERROR 10 Not logged in"});
    users_.at("alice")->session->onLoggedIn("alice");
    users_.at("alice")->session->onPresence("bob", Presence::Away);
    // bob was already a contact: no second BUDDYSTATUS for him.
    EXPECT_EQ(seen("alice"), (Notes{"USERSTATUS ONLINE", "USER bob ONLINESTATUS AWAY"}));
}

}  // namespace
}  // namespace messenger
