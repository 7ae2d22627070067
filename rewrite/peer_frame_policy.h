#pragma once
// What a peer may put on this LAN. A frame from the far side is untrusted: it
// goes onto the LAN, after the rewrite, only if it is
//  - IPv4 or ARP that parses completely;
//  - from the far PC: its Ethernet source (and an ARP sender) is the one unicast
//    address learned from the first frame since `reset`, its IPv4 or ARP sender
//    address the peer address;
//  - to a host of this LAN, or a broadcast or multicast, but never a DHCP or
//    BOOTP server message and never a group Ethernet address around a unicast.
// Everything else is dropped and counted; the first few drops and then every
// hundredth are told on the debug log.
#include <array>
#include <cstddef>
#include <cstdint>

namespace rewrite {

class PeerFramePolicy {
public:
    static constexpr std::uint64_t TOLD_DROPS = 5;
    static constexpr std::uint64_t TELL_EVERY = 100;

    // A new GATE: forgets the learned address and the count.
    void reset();

    // The peer address and this computer's address and netmask, in network
    // byte order, as the rewrite uses them now.
    void setAddresses(std::uint32_t peerAddress, std::uint32_t ownAddress, std::uint32_t ownNetmask);

    // True when the (rewritten) frame may be written to the LAN.
    bool admit(const std::uint8_t* frame, std::size_t length);

    // Why the frame is refused, or null when it is admitted; learns the far
    // PC's address from the first frame that parses.
    const char* check(const std::uint8_t* frame, std::size_t length);

    std::uint64_t dropped() const { return dropped_; }

private:
    const char* checkIpv4(const std::uint8_t* frame, std::size_t length) const;
    const char* checkArp(const std::uint8_t* frame, std::size_t length) const;
    bool fromPeerPc(const std::uint8_t* mac) const;

    std::uint32_t peerAddress_ = 0;
    std::uint32_t ownAddress_ = 0;
    std::uint32_t ownNetmask_ = 0;
    bool learned_ = false;
    std::array<std::uint8_t, 6> peerMac_{};
    std::uint64_t dropped_ = 0;
};

}  // namespace rewrite
