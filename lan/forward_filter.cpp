#include "lan/eather.h"

#include <algorithm>

#include "platform/debug_log.h"
#include "rewrite/frame_layout.h"
#include "rewrite/frame_rewrite.h"
#include "rewrite/frame_view.h"

namespace {

using namespace rewrite;

bool isMac(const ConstFrameView& frame, std::size_t offset, const platform::MacAddress& mac)
{
    const std::uint8_t* bytes = frame.bytes(offset, mac.size());
    return bytes && std::equal(mac.begin(), mac.end(), bytes);
}

}  // namespace

// Which captured frames go to the peer: what this computer itself sends to the
// peer address (its acknowledgements shifted back first), its own broadcasts,
// and its ARP for the peer address. Everything else stays on the LAN.
//
// Only this computer is joined to the peer: the far side turns every frame it
// gets into one for its own computer and from the peer address, keeping the
// Ethernet source. A frame of another host would teach the far computer that
// host's MAC for its peer address (an ARP request does so at once), and its
// frames for us would then go to that host instead. Such frames are counted
// and the first one is logged.
int EATHER::forwardFilter()
{
    const ConstFrameView frame(receiveFrame, receiveLength);
    const std::uint32_t peer = peerAddress;
    const bool fromUs = isMac(frame, ETH_SOURCE, ownMac);
    switch (frame.u16(ETH_TYPE)) {
    case ETH_TYPE_IPV4: {
        if (!frame.has(IP_DESTINATION, 4))
            return 0;
        const std::uint32_t destination = frame.address(IP_DESTINATION);
        if (destination == peer) {
            if (!fromUs) {
                keepOtherHostsFrame();
                return 0;
            }
            rewriteAck(receiveFrame, receiveLength, *adjustCache);
            return 1;
        }
        if (destination == (peer | ~ownNetmask) || destination == 0xffffffffu)
            return fromUs && frame.address(IP_SOURCE) == ownAddress ? 1 : 0;
        return 0;
    }
    case ETH_TYPE_ARP:
        if (!frame.has(ARP_TARGET_IP, 4) || frame.address(ARP_TARGET_IP) != peer)
            return 0;
        // RFC 826: the far computer learns the sender hardware address, so
        // that must be ours as well as the Ethernet source.
        if (!fromUs || !isMac(frame, ARP_SENDER_MAC, ownMac)) {
            keepOtherHostsFrame();
            return 0;
        }
        return 1;
    default:
        return 0;
    }
}

// Called for a frame whose Ethernet header was read, so its source is there.
void EATHER::keepOtherHostsFrame()
{
    if (otherHostsFrames++ != 0)
        return;
    const std::uint8_t* source = receiveFrame + rewrite::ETH_SOURCE;
    platform::debugLog("EATHER: frames of other hosts for the peer address stay on the LAN "
                       "(first from %02x:%02x:%02x:%02x:%02x:%02x)\n",
                       source[0], source[1], source[2], source[3], source[4], source[5]);
}
