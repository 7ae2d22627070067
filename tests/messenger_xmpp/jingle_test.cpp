// The Jingle elements as they go over the wire and come back, and what a
// reader must refuse from a peer.
#include "messenger/xmpp/jingle.h"

#include <gtest/gtest.h>

#include <string>

namespace messenger::xmpp {
namespace {

class JingleTest : public ::testing::Test {
protected:
    // A fresh context for each test, freed only after the test has released every stanza it took
    // from it.
    void SetUp() override { ctx_ = xmpp_ctx_new(nullptr, nullptr); }
    void TearDown() override { xmpp_ctx_free(ctx_); }

    // The element as text, then parsed back as a peer would get it.
    std::optional<Jingle> roundTrip(const Jingle& jingle)
    {
        // Builds the element, writes it as text, then parses that text. What gets compared is what
        // a peer reads off the wire, not the element held in memory.
        xmpp_stanza_t* element = jingleElement(ctx_, jingle);
        char* text = nullptr;
        size_t size = 0;
        xmpp_stanza_to_text(element, &text, &size);
        xmpp_stanza_release(element);
        std::optional<Jingle> back = parse(std::string(text, size));
        xmpp_free(ctx_, text);
        return back;
    }

    std::optional<Jingle> parse(const std::string& xml)
    {
        xmpp_stanza_t* element = xmpp_stanza_new_from_string(ctx_, xml.c_str());
        // Text that does not parse as XML gives nullopt, the same as an element the reader
        // refuses. The refusal cases below therefore rely on their XML being well-formed.
        if (!element)
            return std::nullopt;
        std::optional<Jingle> jingle = readJingle(ctx_, element);
        xmpp_stanza_release(element);
        return jingle;
    }

    xmpp_ctx_t* ctx_ = nullptr;
};

// One host candidate with an empty related address and port 0, and one relay candidate that
// carries both. This way both forms round-trip.
IceDescription twoCandidates()
{
    IceDescription ice{"uf", "secretpwd", {}};
    ice.candidates.push_back({"1", 1, "udp", 2130706431u, "10.0.1.2", 40012, "host", "", 0});
    ice.candidates.push_back({"2", 1, "udp", 16777215u, "192.0.2.1", 50000, "relay", "198.51.100.2", 40012});
    return ice;
}

TEST_F(JingleTest, WhatIsSentIsWhatIsRead)
{
    // The length argument takes exactly 32 bytes, including the leading zero, 0xfe and 0xff bytes.
    // An embedded zero therefore does not end the key, and every byte value must survive the
    // base64 attribute.
    const Bytes key("\x00\x01\xfe\xff key of 32 bytes .........", 32);
    // Fields in order: action, sid, initiator, application, key, ICE transport, in-band offer,
    // reason.
    const Jingle initiate{"session-initiate", "7", "alice@example.org/corvane", "CVN000gate", key,
                          twoCandidates(), std::nullopt, {}};
    const std::optional<Jingle> back = roundTrip(initiate);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->action, "session-initiate");
    EXPECT_EQ(back->sid, "7");
    EXPECT_EQ(back->initiator, initiate.initiator);
    EXPECT_EQ(back->application, "CVN000gate");
    EXPECT_EQ(back->key, key);
    ASSERT_TRUE(back->ice);
    EXPECT_EQ(back->ice->ufrag, "uf");
    EXPECT_EQ(back->ice->pwd, "secretpwd");
    ASSERT_EQ(back->ice->candidates.size(), 2u);
    const IceCandidate& relay = back->ice->candidates[1];
    EXPECT_EQ(relay.type, "relay");
    EXPECT_EQ(relay.ip, "192.0.2.1");
    EXPECT_EQ(relay.port, 50000);
    EXPECT_EQ(relay.priority, 16777215u);
    EXPECT_EQ(relay.relAddr, "198.51.100.2");
    EXPECT_EQ(relay.relPort, 40012);

    // A transport-replace carries only the in-band offer: no ICE, key or application.
    const std::optional<Jingle> replace = roundTrip({"transport-replace", "7", {}, {}, {}, std::nullopt,
                                                     IbbOffer{"ibb-7", 16384}, {}});
    ASSERT_TRUE(replace && replace->ibb);
    EXPECT_EQ(replace->ibb->sid, "ibb-7");
    EXPECT_EQ(replace->ibb->blockSize, 16384u);

    // A terminate carries just the sid and a reason, which must come back as the same condition
    // name.
    const std::optional<Jingle> terminate = roundTrip({"session-terminate", "7", {}, {}, {}, std::nullopt,
                                                       std::nullopt, "security-error"});
    ASSERT_TRUE(terminate);
    EXPECT_EQ(terminate->reason, "security-error");
}

// A peer may offer candidates we do not use; those are skipped, not fatal.
TEST_F(JingleTest, CandidatesOfOtherProtocolsAreSkipped)
{
    // Both candidates are otherwise identical. Only the tcp one is dropped, leaving the udp
    // candidate on port 2.
    const std::optional<Jingle> jingle = parse(
        "<jingle xmlns='urn:xmpp:jingle:1' action='session-accept' sid='s'><content name='stream' creator='initiator'>"
        "<description xmlns='urn:corvane:ap2ap' key='AAEC'/>"
        "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='u' pwd='p'>"
        "<candidate component='1' foundation='1' ip='10.0.0.1' port='1' priority='1' protocol='tcp' type='host'/>"
        "<candidate component='1' foundation='1' ip='10.0.0.1' port='2' priority='1' protocol='udp' type='host'/>"
        "</transport></content></jingle>");
    ASSERT_TRUE(jingle && jingle->ice);
    ASSERT_EQ(jingle->ice->candidates.size(), 1u);
    EXPECT_EQ(jingle->ice->candidates[0].port, 2);
}

TEST_F(JingleTest, MalformedElementsAreRefused)
{
    // Building blocks for the cases. The candidate is left open and has no port, so each case
    // appends its own port attribute and closes it.
    const std::string open = "<jingle xmlns='urn:xmpp:jingle:1' ";
    const std::string content = "<content name='stream' creator='initiator'>";
    const std::string description = "<description xmlns='urn:corvane:ap2ap' application='A' key='AAEC'/>";
    const std::string ice = "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='u' pwd='p'>";
    const std::string candidate = "<candidate component='1' foundation='1' ip='10.0.0.1' priority='1' protocol='udp' type='host' ";
    const std::string tail = "</transport></content></jingle>";
    const std::string initiate = open + "action='session-initiate' sid='s' initiator='a@b/c'>";
    struct Case {
        const char* what;
        std::string xml;
    };
    // Each case breaks exactly one rule: a missing sid, application, key, transport, initiator,
    // content or credentials; a port that is out of range, not a number or absent; or a
    // transport-replace whose in-band offer is missing or has block size 0 or 65536.
    const Case cases[] = {
        {"no sid", open + "action='session-terminate'><reason><success/></reason></jingle>"},
        {"initiate without application",
         initiate + content + "<description xmlns='urn:corvane:ap2ap' key='AAEC'/>" + ice + tail},
        {"initiate without key", initiate + content + "<description xmlns='urn:corvane:ap2ap' application='A'/>" + ice + tail},
        {"key not base64", initiate + content + "<description xmlns='urn:corvane:ap2ap' application='A' key='!!'/>" + ice + tail},
        {"initiate without transport", initiate + content + description + "</content></jingle>"},
        {"initiate without initiator", open + "action='session-initiate' sid='s'>" + content + description + ice + tail},
        {"no content", initiate + "</jingle>"},
        {"transport without credentials",
         initiate + content + description + "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='u'>" + tail},
        {"port out of range", initiate + content + description + ice + candidate + "port='65536'/>" + tail},
        {"port not a number", initiate + content + description + ice + candidate + "port='80x'/>" + tail},
        {"no port", initiate + content + description + ice + candidate + "/>" + tail},
        {"replace without in-band offer", open + "action='transport-replace' sid='s'>" + content + "</content></jingle>"},
        {"block size zero",
         open + "action='transport-replace' sid='s'>" + content
             + "<transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='x' block-size='0'/></content></jingle>"},
        {"block size too large",
         open + "action='transport-replace' sid='s'>" + content
             + "<transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='x' block-size='65536'/></content></jingle>"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parse(c.xml)) << c.what;
    // The same with a good port is read: the cases fail for their one fault.
    EXPECT_TRUE(parse(initiate + content + description + ice + candidate + "port='9'/>" + tail));
}

}  // namespace
}  // namespace messenger::xmpp
