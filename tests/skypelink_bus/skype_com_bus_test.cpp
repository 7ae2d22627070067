// PW_SKYPECOM against a real corvane-messenger on a private session bus. Each
// test needs a fresh link (it is one per process), so ctest runs each in its
// own process; a second test in the same process is skipped.
#include "bus_fixture.h"
#include "platform/debug_log.h"
#include "skypelink/skype_com.h"
#include "skypelink/skype_com_user.h"

#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    Recorder recorder_;
    std::string log_;
};

TEST_F(SkypeComBus, RediscoversWhileNoMessengerIsThereThenAttachesAndAsksForFriends)
{
    link().init(nullptr);
    EXPECT_EQ(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
    EXPECT_NE(log_.find("Message to skype failure!!! ret=0\nRESTART BROADCAST MESSAGE\n"), std::string::npos);

    startMessenger();
    // A failed send broadcasts a new discover request, which the messenger answers.
    EXPECT_EQ(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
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

TEST_F(SkypeComBus, TextsFromAnyoneButTheAttachedMessengerAreRefusedUnlogged)
{
    attach();
    bustest::BareClient mallory(busA_, "mallory");
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                       "/net/corvane/Client", "net.corvane.DesktopApi.Client",
                                                       "Notify");
    call << QByteArray("USERS mallory", 14);
    const QDBusMessage reply = mallory.connection().call(call, QDBus::BlockWithGui);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_FALSE(reply.arguments().value(0).toBool());
    EXPECT_FALSE(recorder_.saw("users mallory"));
    EXPECT_EQ(log_.find("mallory"), std::string::npos);

    // A second client is refused by the messenger while we are attached.
    mallory.discover();
    ASSERT_TRUE(waitFor([&] { return !mallory.attaches.empty(); }));
    EXPECT_EQ(mallory.attaches, std::vector<int>{2});  // the messenger's "refused"
    EXPECT_NE(link().sendCommand("GET CURRENTUSERHANDLE"), 0u);
}

TEST_F(SkypeComBus, TheAttachingSenderBecomesTheMessengerAndAnEmptyTextIsOnlyLogged)
{
    link().init(nullptr);
    bustest::BareClient other(busA_, "other");
    auto callClient = [&](const char* method, const QVariant& argument) {
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                           "/net/corvane/Client",
                                                           "net.corvane.DesktopApi.Client", method);
        call << argument;
        return other.connection().call(call, QDBus::BlockWithGui);
    };
    // It has no messenger object, so the SEARCH FRIENDS of the attach fails.
    callClient("Attach", 0);
    EXPECT_EQ(link().attachStatus(), ATTACH_SUCCESS);
    EXPECT_NE(log_.find("<-(0): SEARCH FRIENDS\nMessage to skype failure!!! ret=0\n"), std::string::npos);

    log_.clear();
    const QDBusMessage reply = callClient("Notify", QByteArray());
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    EXPECT_EQ(log_, "->(0): \n");
    EXPECT_EQ(recorder_.events, std::vector<std::string>{"attach 1"});
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
