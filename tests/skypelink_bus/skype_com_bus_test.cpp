// PW_SKYPECOM against a real corvane-messenger on a private session bus. Each
// test needs a fresh link (it is one per process), so ctest runs each in its
// own process; a second test in the same process is skipped.
#include "bus_fixture.h"
#include "platform/debug_log.h"
#include "skypelink/serving_call.h"
#include "skypelink/skype_com.h"
#include "skypelink/skype_com_user.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bustest::waitFor;

struct Recorder : PW_SKYPECOMUSER {
    std::vector<std::string> events;
    void onAttachStatus(int status) override { events.push_back("attach " + std::to_string(status)); }
    void onUsers(const char* text) override { events.push_back(std::string("users ") + text); }
    void onApplication(const char* text) override { events.push_back(text); }

    bool saw(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

class SkypeComBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool linkUsed = false;
        if (linkUsed)
            GTEST_SKIP() << "the link is one per process: run each test on its own (ctest does)";
        linkUsed = true;
        ASSERT_TRUE(busA_.running() && busB_.running());
        setenv("DBUS_SESSION_BUS_ADDRESS", busA_.address().toUtf8().constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8().constData(), 1);
        platform::setDebugLogSink([this](std::string_view text) { log_ += text; });
        link().addListener(&recorder_);
    }

    void TearDown() override { platform::setDebugLogSink({}); }

    static PW_SKYPECOM& link() { return PW_SKYPECOM::instance(); }

    void startMessenger()
    {
        messenger_ = std::make_unique<bustest::Messenger>(
            std::vector<std::pair<QString, const bustest::PrivateBus*>>{{"alice", &busA_}, {"bob", &busB_}});
        ASSERT_TRUE(waitFor([&] { return messenger_->output().contains("[alice] logged in as alice"); }))
            << messenger_->output().toStdString();
    }

    void attach()
    {
        startMessenger();
        link().init(nullptr);
        ASSERT_TRUE(waitFor([&] { return link().attachStatus() == ATTACH_SUCCESS && recorder_.saw("users bob"); }))
            << log_;
    }

    QTemporaryDir runtime_;
    bustest::PrivateBus busA_;
    bustest::PrivateBus busB_;
    std::unique_ptr<bustest::Messenger> messenger_;
    // The link keeps its listeners for the life of the process, and may
    // still call them after the test (the messenger leaving the bus).
    static inline Recorder recorder_;
    std::string log_;
};

TEST_F(SkypeComBus, RediscoversWhileNoMessengerIsThereThenAttachesAsItComesAndAsksForFriends)
{
    link().init(nullptr);
    EXPECT_EQ(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
    EXPECT_NE(log_.find("Message to skype failure!!! ret=0\nRESTART BROADCAST MESSAGE\n"), std::string::npos);

    // The messenger's name appearing on the bus is answered with a discover
    // request at once, without waiting for the next tick.
    startMessenger();
    ASSERT_TRUE(waitFor([&] { return recorder_.saw("attach 1") && recorder_.saw("users bob"); })) << log_;
    EXPECT_NE(log_.find("CTLAPI->:SKYPECONTROLAPI_ATTACH_SUCCESS, SkypeHandle=:"), std::string::npos);
    EXPECT_NE(log_.find("<-(0): SEARCH FRIENDS\n"), std::string::npos);
    EXPECT_NE(log_.find("->(0): USERS bob\n"), std::string::npos);
    EXPECT_NE(log_.find("**MSG OWARI\n"), std::string::npos);
    // The reply to SEARCH FRIENDS reaches the listeners within the attach,
    // before they hear of the attach itself.
    const auto users = std::find(recorder_.events.begin(), recorder_.events.end(), "users bob");
    const auto attached = std::find(recorder_.events.begin(), recorder_.events.end(), "attach 1");
    EXPECT_LT(users, attached) << testing::PrintToString(recorder_.events) << log_;
}

TEST_F(SkypeComBus, RepliesToCreateAndDeleteArriveBeforeSendCommandReturns)
{
    attach();
    for (const char* text : {"CREATE APPLICATION CVN000abcdef", "DELETE APPLICATION CVN000abcdef"}) {
        EXPECT_NE(link().sendCommand(text), 0u);
        EXPECT_TRUE(recorder_.saw(text)) << text;
    }
}

// A process that calls us as the messenger would: Attach and Notify on the
// program's own bus connection.
QDBusMessage callClient(bustest::BareClient& caller, const char* method, const QVariant& argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                       "/net/corvane/Client", "net.corvane.DesktopApi.Client", method);
    call << argument;
    // The link answers on this same thread: serve it while waiting.
    return callServingIncoming(caller.connection(), call, 25000, nullptr);
}

TEST_F(SkypeComBus, AttachAndTextsFromAnyoneButTheMessengerAreRefused)
{
    attach();
    const std::vector<std::string> before = recorder_.events;
    bustest::BareClient mallory(busA_, "mallory");
    // Attach is taken only from the owner of the messenger's name: this one
    // neither changes the status nor reaches a listener.
    callClient(mallory, "Attach", 0);
    const QDBusMessage reply = callClient(mallory, "Notify", QByteArray("USERS mallory", 14));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_FALSE(reply.arguments().value(0).toBool());
    EXPECT_EQ(recorder_.events, before);
    EXPECT_EQ(link().attachStatus(), ATTACH_SUCCESS);
    EXPECT_NE(log_.find("attach(0) from " + mallory.connection().baseService().toStdString() + " ignored"),
              std::string::npos) << log_;
    EXPECT_EQ(log_.find("mallory"), std::string::npos);

    // A second client is refused by the messenger while we are attached.
    mallory.discover();
    ASSERT_TRUE(waitFor([&] { return !mallory.attaches.empty(); }));
    EXPECT_EQ(mallory.attaches, std::vector<int>{2});  // the messenger's "refused"
    EXPECT_NE(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
}

TEST_F(SkypeComBus, AForeignAttachBeforeAnyMessengerIsIgnored)
{
    link().init(nullptr);
    bustest::BareClient mallory(busA_, "mallory");
    callClient(mallory, "Attach", 0);
    EXPECT_FALSE(callClient(mallory, "Notify", QByteArray("USERS mallory", 14)).arguments().value(0).toBool());
    EXPECT_EQ(link().attachStatus(), ATTACH_NONE);
    EXPECT_TRUE(recorder_.events.empty()) << testing::PrintToString(recorder_.events);
    EXPECT_EQ(log_.find("SEARCH FRIENDS"), std::string::npos) << log_;
}

TEST_F(SkypeComBus, TheNameOwnerBecomesTheMessengerAndAnEmptyTextIsOnlyLogged)
{
    link().init(nullptr);
    bustest::BareClient other(busA_, "other");
    ASSERT_TRUE(other.connection().registerService("net.corvane.Messenger"));
    // It has no messenger object, so the SEARCH FRIENDS of the attach fails.
    callClient(other, "Attach", 0);
    EXPECT_EQ(link().attachStatus(), ATTACH_SUCCESS);
    EXPECT_NE(log_.find("<-(0): SEARCH FRIENDS\nMessage to skype failure!!! ret=0\n"), std::string::npos);

    log_.clear();
    const QDBusMessage reply = callClient(other, "Notify", QByteArray());
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    EXPECT_EQ(log_, "->(0): \n");
    EXPECT_EQ(recorder_.events, std::vector<std::string>{"attach 1"});
}

TEST_F(SkypeComBus, AMessengerThatDiesIsForgottenAndItsSuccessorAttachedWithoutHelp)
{
    attach();
    const size_t handle = log_.find("SkypeHandle=");
    const std::string first = log_.substr(handle, log_.find('\n', handle) - handle);
    recorder_.events.clear();
    messenger_->kill();
    ASSERT_TRUE(waitFor([&] { return link().attachStatus() == ATTACH_NOT_AVAILABLE; })) << log_;
    EXPECT_EQ(recorder_.events, std::vector<std::string>{"attach 4"});
    EXPECT_NE(log_.find("DesktopApi: the messenger :"), std::string::npos) << log_;
    // Sends fail and ask for a messenger again, as before the first attach.
    log_.clear();
    EXPECT_EQ(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
    EXPECT_NE(log_.find("RESTART BROADCAST MESSAGE\n"), std::string::npos);

    QElapsedTimer elapsed;
    elapsed.start();
    startMessenger();
    const qint64 loggedIn = elapsed.elapsed();
    ASSERT_TRUE(waitFor([&] { return link().attachStatus() == ATTACH_SUCCESS && recorder_.saw("users bob"); }))
        << log_;
    std::printf("attached again %lld ms after the new messenger logged in\n",
                static_cast<long long>(elapsed.elapsed() - loggedIn));
    EXPECT_EQ(log_.find(first), std::string::npos) << "the new messenger has a new bus name";
    EXPECT_NE(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
