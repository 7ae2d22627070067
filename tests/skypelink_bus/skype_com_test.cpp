// PW_SKYPECOM without a bus, through its test hooks.
#include "platform/debug_log.h"
#include "skypelink/skype_com.h"
#include "skypelink/skype_com_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each attach status that the link reports to it, in order.
struct StatusRecorder : PW_SKYPECOMUSER {
    std::vector<int> statuses;
    void onAttachStatus(int status) override { statuses.push_back(status); }
};

// The link is a process-wide singleton, so the test swaps in a command sink and a log sink. Both
// are reset at the end so that later users see the link as before.
TEST(SkypeCom, AttachCodesListenersAndCommandLogLines)
{
    PW_SKYPECOM& link = PW_SKYPECOM::instance();
    std::string log;
    platform::setDebugLogSink([&](std::string_view text) { log += text; });
    std::vector<std::string> sent;
    // The sink stands in for the bus: it keeps each command and reports success with 1.
    link.setCommandSinkForTests([&](const char* text) {
        sent.push_back(text);
        return 1u;
    });
    // The test expects only the first 30 listeners to be kept: the 31st must hear nothing.
    StatusRecorder listeners[31];
    for (auto& listener : listeners)
        link.addListener(&listener);

    // Each attach message in turn: the stored status and the lines it logs.
    const struct {
        int code;
        int status;
        std::string lines;
    } sequence[] = {
        {3, ATTACH_NOT_AVAILABLE, "CTLAPI->:SKYPECONTROLAPI_ATTCH_NOT_AVAILABLE\n"},
        {0x8001, ATTACH_AVAILABLE, "CTLAPI->:SKYPECONTROLAPI_ATTCH_AVAILABLE\n"},
        {1, ATTACH_PENDING, "CTLAPI->:SKYPECONTROLAPI_ATTACH_PENDING_AUTHORIZATION\n"},
        {0, ATTACH_SUCCESS,
         "CTLAPI->:SKYPECONTROLAPI_ATTACH_SUCCESS, SkypeHandle=:test.messenger\n<-(0): SEARCH FRIENDS\n"},
        {1, ATTACH_SUCCESS, "CTLAPI->:SKYPECONTROLAPI_ATTACH_PENDING_AUTHORIZATION\n"},  // success stays
        {5, ATTACH_SUCCESS, ""},
        {2, ATTACH_REFUSED, "CTLAPI->:SKYPECONTROLAPI_ATTACH_REFUSE\n"},
    };
    std::vector<int> expected;
    for (const auto& step : sequence) {
        log.clear();
        link.attachForTests(step.code);
        EXPECT_EQ(link.attachStatus(), step.status) << step.code;
        EXPECT_EQ(log, step.lines + "**MSG OWARI\n") << step.code;
        expected.push_back(step.status);
    }
    // Only the step that reached SUCCESS sent SEARCH FRIENDS through the sink.
    EXPECT_EQ(sent, std::vector<std::string>{"SEARCH FRIENDS"});
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(listeners[i].statuses, expected) << i;
    EXPECT_TRUE(listeners[30].statuses.empty());

    // A long command goes whole; only its log line is cut to 512 characters.
    const std::string longText = "ALTER APPLICATION CVN000abcdef WRITE bob:1 " + std::string(1000, 'a');
    log.clear();
    EXPECT_EQ(link.sendCommand(longText.c_str()), 1u);
    EXPECT_EQ(sent.back(), longText);
    // The 1042-character command reaches the sink whole, while its log line keeps the first 512
    // characters.
    EXPECT_EQ(log, "<-(0): " + longText.substr(0, 512) + "\n");

    // A refused command logs the failure.
    link.setCommandSinkForTests([](const char*) { return 0u; });
    log.clear();
    EXPECT_EQ(link.sendCommand("GET CURRENTUSERHANDLE"), 0u);
    // A sink returning 0 makes sendCommand return 0 and logs both the failure and a restarted
    // broadcast.
    EXPECT_EQ(log, "<-(0): GET CURRENTUSERHANDLE\nMessage to skype failure!!! ret=0\nRESTART BROADCAST MESSAGE\n");
    link.setCommandSinkForTests({});
    platform::setDebugLogSink({});
}

}  // namespace
