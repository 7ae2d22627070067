#include "lan/eather.h"

#include "rewrite/frame_layout.h"
#include "rewrite/frame_rewrite.h"
#include "rewrite/frame_view.h"

// Which captured frames go to the peer: traffic to the peer address (its
// acknowledgements shifted back first), this computer's own broadcasts, and
// ARP asking for the peer address. Everything else stays on the LAN.
int EATHER::forwardFilter()
{
    using namespace rewrite;
    const ConstFrameView frame(receiveFrame, receiveLength);
    const std::uint32_t peer = peerAddress;
    switch (frame.u16(ETH_TYPE)) {
    case ETH_TYPE_IPV4: {
        if (!frame.has(IP_DESTINATION, 4))
            return 0;
        const std::uint32_t destination = frame.address(IP_DESTINATION);
        if (destination == peer) {
            rewriteAck(receiveFrame, receiveLength, *adjustCache);
            return 1;
        }
        if (destination == (peer | ~ownNetmask) || destination == 0xffffffffu)
            return frame.address(IP_SOURCE) == ownAddress ? 1 : 0;
        return 0;
    }
    case ETH_TYPE_ARP:
        return frame.has(ARP_TARGET_IP, 4) && frame.address(ARP_TARGET_IP) == peer ? 1 : 0;
    default:
        return 0;
    }
}
