/*
 * Builds the application once per process, in start-up order, and wires a command sink that
 * records each command in messenger().sent and delivers the replies stored under that exact text
 * before the send returns. The other helpers set those replies, reset model state between tests
 * and let the message panel run out.
 */
#include "tests/app/app_fixture.h"

#include "app/main_widgets.h"
#include "app/main_window.h"
#include "app/skype_model.h"
#include "app/system.h"
#include "app/window.h"
#include "peerlink/a2a_model.h"
#include "skypelink/skype_com.h"
#include "widgets/message_panel.h"
#include "widgets/text_entry.h"

namespace apptest {

Messenger& messenger()
{
    static Messenger stand_in;
    return stand_in;
}

PW_WINDOW& application()
{
    // Lambda-initialised static: the window and the sink are set up once, whichever test calls
    // first.
    static PW_WINDOW* window = [] {
        auto* created = new PW_WINDOW("Corvane", MainWindow::create);
        created->createSized(600, 130);
        created->show();
        PW_SKYPECOM::instance().setCommandSinkForTests([](const char* text) -> unsigned {
            messenger().sent.emplace_back(text);
            const auto found = messenger().replies.find(text);
            if (found != messenger().replies.end())
                for (const std::string& reply : found->second)
                    PW_SKYPECOM::instance().deliverForTests(reply.c_str());
            // Every command counts as accepted, so sendCommand never restarts discovery in tests.
            return 1;
        });
        PW_SKYPEMODEL::instance();
        PW_A2AMODEL::instance().setTickPeriodForTests(0);
        PW_SYSTEM::instance().setWindow(created);
        return created;
    }();
    return *window;
}

void attachWithContacts(const char* usersReply, const std::map<std::string, std::string>& statuses)
{
    application();
    Messenger& m = messenger();
    m.replies["SEARCH FRIENDS"] = {usersReply};
    for (const auto& [handle, status] : statuses)
        m.replies["GET USER " + handle + " ONLINESTATUS"] = {"USER " + handle + " ONLINESTATUS " + status};
    m.replies["GET CURRENTUSERHANDLE"] = {"CURRENTUSERHANDLE me"};
    // Code 0 stores the test bus name and sends SEARCH FRIENDS, whose stored reply is delivered
    // before attachForTests returns.
    PW_SKYPECOM::instance().attachForTests(0);
}

void resetModels()
{
    application();
    messenger().sent.clear();
    messenger().replies.clear();
    PW_SKYPEMODEL& model = PW_SKYPEMODEL::instance();
    model.setGateClosed();
    // Pressed only while locked, where it unlocks the IP entry.
    if (model.ipLocked)
        model.onButton(ID_IPSET);  // unlock
    mainWidgets().ipEntry->setText("192.168.11.100");
    model.contactCount = 0;
    for (auto& contact : model.contacts)
        contact = PW_SKYPEMODEL::Contact{};
    PW_A2AMODEL::instance().spellSet = 0;
    PW_A2AMODEL::instance().linkState = 0;
}

void expireMessages()
{
    for (int i = 0; i < 10; ++i)
        mainWidgets().messagePanel->onTick();
}

std::string shownMessage()
{
    return mainWidgets().messagePanel->shownText();
}

}  // namespace apptest
