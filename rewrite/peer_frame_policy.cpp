/*
 * Decides whether a rewritten frame from the peer may go onto the LAN. admit asks check for a
 * reason to refuse, then counts and logs each refusal. check refuses frames that do not parse and
 * learns the Ethernet source from the first parsing frame. It then passes IPv4 frames to checkIpv4
 * and ARP frames to checkArp. The learned address, the drop count and the addresses given to
 * setAddresses persist across calls; reset clears the first two and keeps the addresses.
 */
#include "rewrite/peer_frame_policy.h"

#include <algorithm>
#include <cstring>

#include "platform/debug_log.h"
#include "rewrite/frame_layout.h"
#include "rewrite/frame_view.h"
#include "rewrite/ipv4_datagram.h"

namespace rewrite {
namespace {

constexpr std::uint16_t BOOTP_SERVER_PORT = 67;  // RFC 951, RFC 2131
constexpr std::uint16_t ARP_HARDWARE_ETHERNET = 1;
constexpr std::uint32_t LIMITED_BROADCAST = 0xffffffffu;

// The I/G bit: set for broadcast and multicast Ethernet addresses.
bool groupMac(const std::uint8_t* mac)
{
    // The low bit of the first octet is the group bit, so ff:ff:ff:ff:ff:ff and 01:00:5e:00:00:01
    // are both group addresses.
    return mac[0] & 1;
}

bool zeroMac(const std::uint8_t* mac)
{
    return std::all_of(mac, mac + 6, [](std::uint8_t b) { return b == 0; });
}

bool multicastAddress(const ConstFrameView& frame, std::size_t offset)
{
    return (frame.u8(offset) & 0xf0) == 0xe0;
}

// Ethernet for IPv4, as RFC 826 lays it out, with a known operation.
bool arpParses(const ConstFrameView& frame)
{
    std::uint16_t operation = frame.u16(ARP_OPERATION);
    return frame.has(0, ARP_FRAME_LENGTH) && frame.u16(ETH_HEADER_LENGTH) == ARP_HARDWARE_ETHERNET &&
           frame.u16(ARP_PROTOCOL_TYPE) == ETH_TYPE_IPV4 && frame.u8(ARP_HARDWARE_SIZE) == 6 &&
           frame.u8(ARP_PROTOCOL_SIZE) == 4 && (operation == ARP_REQUEST || operation == ARP_REPLY);
}

bool ipv4Parses(const ConstFrameView& frame)
{
    Ipv4 ip;
    if (!parseIpv4(frame, ip))
        return false;
    // Fragments pass here because tcpHeaderLength and udpLength return 0 for any fragment; without
    // this, every fragment would be refused.
    if (ip.fragment)
        return true;
    if (ip.protocol == IP_PROTOCOL_TCP)
        return tcpHeaderLength(frame, ip) != 0;
    if (ip.protocol == IP_PROTOCOL_UDP)
        return udpLength(frame, ip) != 0;
    return true;
}

}  // namespace

void PeerFramePolicy::reset()
{
    learned_ = false;
    peerMac_ = {};
    dropped_ = 0;
}

void PeerFramePolicy::setAddresses(std::uint32_t peerAddress, std::uint32_t ownAddress, std::uint32_t ownNetmask)
{
    peerAddress_ = peerAddress;
    ownAddress_ = ownAddress;
    ownNetmask_ = ownNetmask;
}

bool PeerFramePolicy::fromPeerPc(const std::uint8_t* mac) const
{
    return learned_ && std::memcmp(mac, peerMac_.data(), peerMac_.size()) == 0;
}

const char* PeerFramePolicy::check(const std::uint8_t* frame, std::size_t length)
{
    ConstFrameView view(frame, length);
    if (!view.has(0, ETH_HEADER_LENGTH))
        return "shorter than an Ethernet header";
    std::uint16_t type = view.u16(ETH_TYPE);
    if (type != ETH_TYPE_IPV4 && type != ETH_TYPE_ARP)
        return "neither IPv4 nor ARP";
    // Parsing comes before learning, so a malformed frame never fixes the learned address.
    if (type == ETH_TYPE_IPV4 ? !ipv4Parses(view) : !arpParses(view))
        return type == ETH_TYPE_IPV4 ? "malformed IPv4" : "malformed ARP";
    const std::uint8_t* source = frame + ETH_SOURCE;
    if (!learned_) {
        // Only a unicast, nonzero source can be learned; once learned, every later source is
        // compared with it.
        if (groupMac(source) || zeroMac(source))
            return "source MAC not a unicast address";
        std::memcpy(peerMac_.data(), source, peerMac_.size());
        learned_ = true;
        platform::debugLog("EATHER: frames from the peer come from %02X:%02X:%02X:%02X:%02X:%02X\n",
                           source[0], source[1], source[2], source[3], source[4], source[5]);
    }
    if (!fromPeerPc(source))
        return "source MAC not the peer PC's";
    return type == ETH_TYPE_IPV4 ? checkIpv4(frame, length) : checkArp(frame, length);
}

const char* PeerFramePolicy::checkArp(const std::uint8_t* frame, std::size_t length) const
{
    ConstFrameView view(frame, length);
    if (!fromPeerPc(frame + ARP_SENDER_MAC))
        return "ARP sender MAC not the peer PC's";
    if (view.address(ARP_SENDER_IP) != peerAddress_)
        return "ARP sender not the peer address";
    return nullptr;
}

const char* PeerFramePolicy::checkIpv4(const std::uint8_t* frame, std::size_t length) const
{
    ConstFrameView view(frame, length);
    Ipv4 ip;
    // The result goes unchecked because check has already parsed this frame through ipv4Parses.
    parseIpv4(view, ip);
    if (view.address(IP_SOURCE) != peerAddress_)
        return "IPv4 source not the peer address";
    std::uint32_t destination = view.address(IP_DESTINATION);
    bool toAll = destination == LIMITED_BROADCAST || destination == (ownAddress_ | ~ownNetmask_) ||
                 multicastAddress(view, IP_DESTINATION);
    if (!toAll && groupMac(frame + ETH_DESTINATION))
        return "group MAC around a unicast IPv4 destination";
    if (!toAll && (destination & ownNetmask_) != (ownAddress_ & ownNetmask_))
        return "IPv4 destination outside this LAN";
    // Only an unfragmented datagram or a first fragment holds the UDP header, so later fragments
    // skip the server-port check.
    bool udpHeader = ip.protocol == IP_PROTOCOL_UDP && (!ip.fragment || ip.firstFragment) &&
                     ip.totalLength - ip.headerLength >= UDP_HEADER_LENGTH;
    if (udpHeader && view.u16(ip.transport() + UDP_SOURCE_PORT) == BOOTP_SERVER_PORT)
        return "DHCP or BOOTP server message";
    return nullptr;
}

bool PeerFramePolicy::admit(const std::uint8_t* frame, std::size_t length)
{
    const char* reason = check(frame, length);
    if (!reason)
        return true;
    ++dropped_;
    ConstFrameView view(frame, length);
    // Drops 1 to 5 are logged in detail; after that, only drops 100, 200 and so on are logged, as
    // a count.
    if (dropped_ <= TOLD_DROPS) {
        // This is null when the frame is too short to hold the source field, and zeros are logged
        // in its place.
        const std::uint8_t* s = view.bytes(ETH_SOURCE, 6);
        platform::debugLog("EATHER: frame from the peer dropped (%s): type %04X from "
                           "%02X:%02X:%02X:%02X:%02X:%02X, %zu bytes; %llu dropped\n",
                           reason, view.u16(ETH_TYPE), s ? s[0] : 0, s ? s[1] : 0, s ? s[2] : 0,
                           s ? s[3] : 0, s ? s[4] : 0, s ? s[5] : 0, length,
                           static_cast<unsigned long long>(dropped_));
    } else if (dropped_ % TELL_EVERY == 0) {
        platform::debugLog("EATHER: %llu frames from the peer dropped\n",
                           static_cast<unsigned long long>(dropped_));
    }
    return false;
}

}  // namespace rewrite
