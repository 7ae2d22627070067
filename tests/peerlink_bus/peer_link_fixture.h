#pragma once
// A PW_A2AMODEL whose messenger is played by the test: every command it sends
// is recorded (CREATE, DELETE and ALTER are echoed as the messenger does, a
// READ is answered with the data the test has put up), the LAN bridge is
// replaced by a start and a stop that hand it two queues of the test's own, and
// the debug lines are captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"

class PW_MESSAGEPANEL;
class PW_TEXTENTRY;

class PeerLinkTest : public testing::Test {
protected:
    static constexpr const char* kApp = "CVN000abcdef";

    void SetUp() override;
    void TearDown() override;

    // The application exists (the CREATE echo has arrived); no destination,
    // no stream, no commands recorded.
    void createApplication();
    // "alice" is the only contact, selected on screen; the address is locked
    // when `locked`.
    void selectDestination(const char* user, int locked);
    // The messenger lists alice's stream `id` and the model adopts it.
    void openGate(int id = 7);

    void deliver(const std::string& text);
    std::vector<std::string> takeCommands();
    // Commands sent that start with `prefix`.
    std::vector<std::string> commandsStartingWith(const std::string& prefix) const;

    // A frame record of `size` bytes in all, its frame bytes counting up from
    // `seed`.
    static std::vector<std::uint8_t> frameRecord(std::size_t size, std::uint8_t seed = 0);
    void queueUpstream(std::size_t size, int count);
    std::vector<std::vector<std::uint8_t>> drain(PW_PACKETQUE& queue);

    PW_A2AMODEL& model = PW_A2AMODEL::instance();
    std::vector<std::string> commands;
    std::string readReply;  // hex text that the next READ returns
    std::string log;
    int bridgeStarts = 0;
    int bridgeStops = 0;

    static EATHER* eather;
    static PW_PACKETQUE* upstream;
    static PW_PACKETQUE* downstream;
    PW_MESSAGEPANEL* messagePanel = nullptr;
    PW_TEXTENTRY* spellEntry = nullptr;
};
