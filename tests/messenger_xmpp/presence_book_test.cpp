/*
 * Tests that PresenceBook keeps one presence per resource and shows a contact as its most
 * available one. Resources are listed only while they are not offline, and contacts are tracked
 * apart, so forget and clear affect only what they name.
 */
#include "messenger/xmpp/presence_book.h"

#include <gtest/gtest.h>

namespace messenger::xmpp {
namespace {

TEST(PresenceBook, AContactShowsItsMostAvailableClient)
{
    PresenceBook book;
    // The shown values rank Online, then Away, then Dnd, then Na: after the laptop goes offline,
    // the desk's Dnd beats the phone's Na.
    const struct {
        const char* resource;
        Presence presence;
        Presence shown;
    } steps[] = {
        {"phone", Presence::Na, Presence::Na},
        {"desk", Presence::Dnd, Presence::Dnd},
        {"laptop", Presence::Online, Presence::Online},
        {"laptop", Presence::Away, Presence::Away},
        {"laptop", Presence::Offline, Presence::Dnd},
        {"desk", Presence::Offline, Presence::Na},
        {"phone", Presence::Offline, Presence::Offline},
    };
    for (const auto& step : steps)
        EXPECT_EQ(book.set("bob@h", step.resource, step.presence), step.shown) << step.resource;
    // Once every resource has gone offline, the contact has no resources left at all.
    EXPECT_TRUE(book.resources("bob@h").empty());
}

TEST(PresenceBook, ResourcesAreThoseOnlineAndContactsAreApart)
{
    PresenceBook book;
    book.set("bob@h", "a", Presence::Online);
    book.set("bob@h", "b", Presence::Away);
    book.set("carol@h", "a", Presence::Online);
    book.set("bob@h", "a", Presence::Offline);
    EXPECT_EQ(book.resources("bob@h"), std::vector<std::string>{"b"});
    // Forgetting carol leaves bob's remaining resource "b" and its Away untouched.
    book.forget("carol@h");
    EXPECT_EQ(book.of("carol@h"), Presence::Offline);
    EXPECT_EQ(book.of("bob@h"), Presence::Away);
    book.clear();
    EXPECT_EQ(book.of("bob@h"), Presence::Offline);
}

}  // namespace
}  // namespace messenger::xmpp
