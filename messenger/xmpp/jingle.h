#pragma once
// The Jingle elements (XEP-0166) that negotiate a stream between two
// messengers: one content named "stream" whose description names the
// application and carries the sender's public key for the stream's
// encryption, and whose transport is ICE-UDP (XEP-0176) or, when no UDP path
// exists, an in-band bytestream through the server (XEP-0261):
//
//   <jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='7' initiator='alice@example.org/corvane'>
//     <content creator='initiator' name='stream' senders='both'>
//       <description xmlns='urn:corvane:ap2ap' application='CVN000gate' key='(base64, 32 bytes)'/>
//       <transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='…' pwd='…'>
//         <candidate component='1' foundation='1' generation='0' id='c0' ip='10.0.1.2' network='0'
//                    port='40012' priority='2130706431' protocol='udp' type='host'/>
//       </transport>
//     </content>
//   </jingle>
#include "messenger/xmpp/ice_transport.h"

#include <strophe.h>

#include <optional>
#include <string>

namespace messenger::xmpp {

constexpr const char* jingleNs = "urn:xmpp:jingle:1";
constexpr const char* iceUdpNs = "urn:xmpp:jingle:transports:ice-udp:1";
constexpr const char* ibbTransportNs = "urn:xmpp:jingle:transports:ibb:1";
constexpr const char* ownNs = "urn:corvane:ap2ap";

// The in-band bytestream a transport element offers.
struct IbbOffer {
    std::string sid;
    size_t blockSize = 0;
};

// What one jingle element says; fields the action does not use stay empty.
struct Jingle {
    std::string action;  // session-initiate, session-accept, session-terminate, transport-replace, transport-accept
    std::string sid;
    std::string initiator;    // session-initiate: the opener's full JID
    std::string application;  // session-initiate
    std::string key;          // session-initiate and -accept: the sender's public key (bytes)
    std::optional<IceDescription> ice;
    std::optional<IbbOffer> ibb;
    std::string reason;  // session-terminate: a condition of XEP-0166, e.g. "success"
};

// The <jingle/> element of `jingle`.
xmpp_stanza_t* jingleElement(xmpp_ctx_t* ctx, const Jingle& jingle);
// Reads a <jingle/> element; nothing when it lacks what its action needs or
// holds malformed values.
std::optional<Jingle> readJingle(xmpp_ctx_t* ctx, xmpp_stanza_t* element);

}  // namespace messenger::xmpp
