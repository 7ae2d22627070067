#pragma once
#include <cstddef>
#include <cstdint>

// Offsets of the header fields the bridge reads and rewrites, from the start of
// an Ethernet II frame. Transport offsets are relative to the transport header,
// which starts at ETH_HEADER_LENGTH + the IPv4 header length.
namespace rewrite {

// Ethernet II
constexpr std::size_t ETH_DESTINATION = 0;
constexpr std::size_t ETH_SOURCE = 6;
constexpr std::size_t ETH_TYPE = 12;
constexpr std::size_t ETH_HEADER_LENGTH = 14;
constexpr std::uint16_t ETH_TYPE_IPV4 = 0x0800;
constexpr std::uint16_t ETH_TYPE_ARP = 0x0806;

// IPv4, RFC 791
constexpr std::size_t IP_VERSION_IHL = 14;
constexpr std::size_t IP_TOTAL_LENGTH = 16;
constexpr std::size_t IP_IDENTIFICATION = 18;
constexpr std::size_t IP_FRAGMENT = 20;  // flags and fragment offset
constexpr std::size_t IP_PROTOCOL = 23;
constexpr std::size_t IP_CHECKSUM = 24;
constexpr std::size_t IP_SOURCE = 26;
constexpr std::size_t IP_DESTINATION = 30;
constexpr std::size_t IP_MIN_HEADER_LENGTH = 20;
constexpr std::uint8_t IP_PROTOCOL_ICMP = 1;
constexpr std::uint8_t IP_PROTOCOL_TCP = 6;
constexpr std::uint8_t IP_PROTOCOL_UDP = 17;

// TCP, RFC 793 (relative to the transport header)
constexpr std::size_t TCP_SOURCE_PORT = 0;
constexpr std::size_t TCP_DESTINATION_PORT = 2;
constexpr std::size_t TCP_SEQUENCE = 4;
constexpr std::size_t TCP_ACKNOWLEDGEMENT = 8;
constexpr std::size_t TCP_DATA_OFFSET = 12;
constexpr std::size_t TCP_FLAGS = 13;
constexpr std::size_t TCP_CHECKSUM = 16;
constexpr std::size_t TCP_MIN_HEADER_LENGTH = 20;
constexpr std::uint8_t TCP_FLAG_FIN = 0x01;
constexpr std::uint8_t TCP_FLAG_PSH = 0x08;
constexpr std::uint8_t TCP_FLAG_ACK = 0x10;
constexpr std::uint8_t TCP_FLAG_CWR = 0x80;
constexpr std::uint8_t TCP_OPTION_END = 0;
constexpr std::uint8_t TCP_OPTION_NOP = 1;
// Selective acknowledgement, RFC 2018: kind, length, then blocks of a left
// and a right edge, 32 bits each.
constexpr std::uint8_t TCP_OPTION_SACK = 5;
constexpr std::size_t TCP_SACK_BLOCK_LENGTH = 8;

// UDP, RFC 768 (relative to the transport header)
constexpr std::size_t UDP_SOURCE_PORT = 0;
constexpr std::size_t UDP_DESTINATION_PORT = 2;
constexpr std::size_t UDP_LENGTH = 4;
constexpr std::size_t UDP_CHECKSUM = 6;
constexpr std::size_t UDP_HEADER_LENGTH = 8;

// ARP for Ethernet and IPv4, RFC 826
constexpr std::size_t ARP_PROTOCOL_TYPE = 16;
constexpr std::size_t ARP_HARDWARE_SIZE = 18;
constexpr std::size_t ARP_PROTOCOL_SIZE = 19;
constexpr std::size_t ARP_OPERATION = 20;
constexpr std::size_t ARP_SENDER_MAC = 22;
constexpr std::size_t ARP_SENDER_IP = 28;
constexpr std::size_t ARP_TARGET_MAC = 32;
constexpr std::size_t ARP_TARGET_IP = 38;
constexpr std::size_t ARP_FRAME_LENGTH = 42;
constexpr std::uint16_t ARP_REQUEST = 1;
constexpr std::uint16_t ARP_REPLY = 2;

// The FTP control port, RFC 959
constexpr std::uint16_t FTP_CONTROL_PORT = 21;

}  // namespace rewrite
