/*
 * Implements the PeerLinkTest fixture. SetUp replaces the messenger link with a sink that records
 * each command and answers it at once, swaps the LAN bridge for callbacks that hand the model a
 * shared EATHER, builds the two widgets the model updates, and resets the model's singleton state
 * so each test starts like a fresh program. The helpers drive the model into states (application
 * created, destination chosen, gate open) and then clear what getting there sent or logged.
 * TearDown removes the sinks, callbacks and widgets again.
 */
#include "peer_link_fixture.h"

#include "app/main_widgets.h"
#include "app/skype_model.h"
#include "platform/debug_log.h"
#include "skypelink/skype_com.h"
#include "widgets/message_panel.h"
#include "widgets/text_entry.h"

// Static because the model is a singleton: one EATHER and its two queues serve every test of the
// run.
EATHER* PeerLinkTest::eather = nullptr;
PW_PACKETQUE* PeerLinkTest::upstream = nullptr;
PW_PACKETQUE* PeerLinkTest::downstream = nullptr;

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void PeerLinkTest::SetUp()
{
    if (!eather) {
        // Kept for the whole run, like the program's own bridge.
        eather = new EATHER;
        // The queues are created only when the EATHER does not already own them.
        if (!eather->upstreamQue)
            eather->upstreamQue = new PW_PACKETQUE;
        if (!eather->downstreamQue)
            eather->downstreamQue = new PW_PACKETQUE;
        upstream = eather->upstreamQue;
        downstream = eather->downstreamQue;
    }
    // Drained before every test so that records left by an earlier test do not reach this one.
    drain(*upstream);
    drain(*downstream);

    platform::setDebugLogSink([this](std::string_view text) { log += text; });
    PW_SKYPECOM::instance().setCommandSinkForTests([this](const char* text) -> unsigned {
        std::string command = text;
        commands.push_back(command);
        // READ has to be checked before the general ALTER case: a READ also starts with ALTER, and
        // it needs the data reply rather than a bare echo.
        if (startsWith(command, "ALTER APPLICATION") &&
            command.find(" READ ") != std::string::npos)
            PW_SKYPECOM::instance().deliverForTests((command + " " + readReply).c_str());
        else if (startsWith(command, "CREATE") || startsWith(command, "DELETE") ||
                 startsWith(command, "ALTER"))
            PW_SKYPECOM::instance().deliverForTests(command.c_str());
        return 1;
    });
    model.setTickPeriodForTests(0);
    model.setBridgeForTests(
        [this] {
            ++bridgeStarts;
            model.setEatherObject(eather);
        },
        [this] {
            ++bridgeStops;
            model.resetEatherObject();
        });

    // Registered in mainWidgets() so that the model's updates land on these test widgets.
    messagePanel = new PW_MESSAGEPANEL(nullptr, 0, 0, 100);
    mainWidgets().messagePanel = messagePanel;
    spellEntry = new PW_TEXTENTRY(nullptr, 0, 0, 100, 20, 101);
    mainWidgets().spellEntry = spellEntry;

    // Back to a program that has just started.
    PW_SKYPEMODEL& skype = PW_SKYPEMODEL::instance();
    // An empty user list clears any contacts a previous test delivered.
    deliver("USERS ");
    skype.ipLocked = 0;
    model.resetEatherObject();
    // Deleted while the echoing sink is in place, so the name is cleared at once.
    model.deleteApplication();
    model.connectStream("");
    model.linkState = 0;
    model.sendReady = 1;
    model.spellSet = 0;
    model.streamId = 0;
    model.pollCounter = 0;
    model.keepAliveCounter = 0;
    // Matches the current status so that the first userStatusChanged of a test sees no change.
    model.lastOnline = skype.userOnline;
    // Drops whatever the reset itself sent or logged.
    commands.clear();
    log.clear();
}

void PeerLinkTest::TearDown()
{
    // The sinks and bridge callbacks capture this fixture, so they are cleared before it goes
    // away.
    PW_SKYPECOM::instance().setCommandSinkForTests({});
    platform::setDebugLogSink({});
    model.setBridgeForTests({}, {});
    // Unregistered before deletion so that nothing reaches the deleted widgets.
    mainWidgets().messagePanel = nullptr;
    mainWidgets().spellEntry = nullptr;
    delete messagePanel;
    delete spellEntry;
}

void PeerLinkTest::createApplication()
{
    model.createApplication("CVN000", "abcdef");
    // Holds only because the sink echoes CREATE inside the send.
    ASSERT_EQ(model.linkState, 1);
    commands.clear();
    log.clear();
}

void PeerLinkTest::selectDestination(const char* user, int locked)
{
    // "USERS " followed by one name makes that user the only contact.
    deliver(std::string("USERS ") + user);
    PW_SKYPEMODEL::instance().ipLocked = locked;
    commands.clear();
    // The Skype model warns about the contact's status; let that expire so
    // that the panel shows what the peer link says.
    for (int tick = 0; tick < 4; ++tick)
        messagePanel->onTick();
}

void PeerLinkTest::openGate(int id)
{
    createApplication();
    selectDestination("alice", 1);
    // The STREAMS notice with alice's stream makes the model adopt it, start the bridge and reach
    // state 2.
    deliver(std::string("APPLICATION ") + kApp + " STREAMS alice:" + std::to_string(id));
    ASSERT_EQ(model.linkState, 2);
    ASSERT_EQ(model.eather(), eather);
    commands.clear();
    log.clear();
}

void PeerLinkTest::deliver(const std::string& text)
{
    PW_SKYPECOM::instance().deliverForTests(text.c_str());
}

std::vector<std::string> PeerLinkTest::takeCommands()
{
    std::vector<std::string> taken;
    // Swapping hands back everything recorded and leaves commands empty for the next step.
    taken.swap(commands);
    return taken;
}

std::vector<std::string> PeerLinkTest::commandsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& command : commands)
        if (startsWith(command, prefix))
            found.push_back(command);
    return found;
}

std::vector<std::uint8_t> PeerLinkTest::frameRecord(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> record(size);
    // size must be at least RECORD_HEADER_LENGTH; the declared frame length is whatever remains.
    peerlink::writeRecordHeader(record.data(), peerlink::RECORD_TYPE_FRAME,
                                static_cast<std::uint16_t>(size - peerlink::RECORD_HEADER_LENGTH));
    for (std::size_t i = peerlink::RECORD_HEADER_LENGTH; i < size; ++i)
        record[i] = static_cast<std::uint8_t>(seed + i);
    return record;
}

void PeerLinkTest::queueUpstream(std::size_t size, int count)
{
    for (int i = 0; i < count; ++i) {
        // Seeds 0, 1, 2 and so on, so each record's content differs.
        std::vector<std::uint8_t> record = frameRecord(size, static_cast<std::uint8_t>(i));
        ASSERT_EQ(upstream->enque(record.data(), record.size()), 1);
    }
}

std::vector<std::vector<std::uint8_t>> PeerLinkTest::drain(PW_PACKETQUE& queue)
{
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::uint8_t> slot(PW_PACKETQUE::SLOT_SIZE);
    // deque fills the whole slot; only the bytes the record's header declares are kept.
    while (queue.deque(slot.data()))
        records.emplace_back(slot.begin(), slot.begin() + peerlink::recordSize(slot.data()));
    return records;
}
