/*
 * Checks the ICMP echo probe: buildEchoRequest must write exactly ECHO_REQUEST_LENGTH bytes with a
 * valid checksum, and checkEchoReply must classify a received IPv4 packet as our answer or say why
 * it is not. The packet helper builds replies by placing a real request behind a minimal IPv4
 * header and changing its type, so both tests share one layout.
 */
#include "probe/echo_request.h"
#include "tests/lan/test_frames.h"

#include <gtest/gtest.h>

#include <vector>

using probe::ReplyCheck;

TEST(EchoRequest, LaysOutTheFortyFiveBytesWithAValidChecksum)
{
    std::uint8_t request[64];
    std::memset(request, 0xee, sizeof request);
    probe::buildEchoRequest(request, 0x1234, 0xa1b2c3d4);

    // Type 8, code 0, then identifier 0x1234 and tick 0xa1b2c3d4, both stored little-endian; the
    // checksum bytes are copied from the output, because the last assertion checks them.
    const std::uint8_t expected[13] = {8, 0, request[2], request[3], 0x34, 0x12, 0x01, 0x00, 0,
                                       0xd4, 0xc3, 0xb2, 0xa1};
    EXPECT_EQ(std::vector<std::uint8_t>(request, request + 13), std::vector<std::uint8_t>(expected, expected + 13));
    for (std::size_t i = 13; i < probe::ECHO_REQUEST_LENGTH; ++i)
        EXPECT_EQ(request[i], 0) << i;
    EXPECT_EQ(request[probe::ECHO_REQUEST_LENGTH], 0xee) << "nothing written past the request";
    // A correct ones'-complement checksum makes the sum over the whole request come to 0xffff.
    EXPECT_EQ(testframes::onesSum(request, probe::ECHO_REQUEST_LENGTH), 0xffffu);
}

namespace {

// An IPv4 packet (header of `headerWords` 32-bit words) carrying our echo
// request turned into a message of `type` with `identifier`.
std::vector<std::uint8_t> packet(std::uint8_t type, std::uint16_t identifier, std::size_t length = 65,
                                 std::uint8_t headerWords = 5)
{
    // Sized for at least header plus request so that building never overruns; resize then
    // truncates (to 44 or 50) or zero-pads: 20 + 45 = 65 and 28 + 45 = 73.
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(length, 4u * headerWords + probe::ECHO_REQUEST_LENGTH));
    // Version 4 in the high nibble, header length in 32-bit words in the low nibble.
    bytes[0] = static_cast<std::uint8_t>(0x40 | headerWords);
    probe::buildEchoRequest(bytes.data() + 4 * headerWords, identifier, 0x01020304);
    bytes[4 * headerWords] = type;
    bytes.resize(length);
    return bytes;
}

}  // namespace

TEST(EchoRequest, TellsTheAnswerFromEverythingElse)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ReplyCheck check;
    };
    const Case cases[] = {
        {"our answer", packet(0, 0x1234), ReplyCheck::Answer},
        {"our answer behind IPv4 options", packet(0, 0x1234, 73, 7), ReplyCheck::Answer},
        {"a reply to another process", packet(0, 0x4321), ReplyCheck::OtherIdentifier},
        {"another ICMP message", packet(3, 0x1234), ReplyCheck::NotEchoReply},
        {"shorter than 45 bytes, header included", packet(0, 0x1234, 44), ReplyCheck::WrongSize},
        {"a header length reaching past the packet", packet(0, 0x1234, 50, 15), ReplyCheck::WrongSize},
    };
    for (const Case& c : cases) {
        const probe::EchoReply reply = probe::checkEchoReply(c.bytes.data(), c.bytes.size(), 0x1234);
        EXPECT_EQ(reply.check, c.check) << c.what;
        if (c.check == ReplyCheck::Answer) {
            EXPECT_EQ(reply.sentTick, 0x01020304u) << c.what;
        }
    }
    // Rejected replies still report the identifier and type they carried.
    EXPECT_EQ(probe::checkEchoReply(cases[2].bytes.data(), cases[2].bytes.size(), 0x1234).identifier, 0x4321);
    EXPECT_EQ(probe::checkEchoReply(cases[3].bytes.data(), cases[3].bytes.size(), 0x1234).type, 3);
}
