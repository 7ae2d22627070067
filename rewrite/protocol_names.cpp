/*
 * Maps an IPv4 protocol number to its keyword by indexing a table in which each entry's position
 * is its number.
 */
#include "rewrite/protocol_names.h"

namespace {

// Keywords of the IPv4 protocol numbers 0 to 100 (RFC 1700, "Assigned
// Internet Protocol Numbers"); numbers without a keyword are "unknown".
constexpr const char* NAMES[] = {
    "Reserved", "ICMP", "IGMP", "GGP", "IP", "ST", "TCP", "UCL", "EGP", "IGP",              // 0-9
    "BBN-RCC-MON", "NVP-II", "PUP", "ARGUS", "EMCON", "XNET", "CHAOS", "UDP", "MUX",        // 10-18
    "DCN-MEAS", "HMP", "PRM", "XNS-IDP", "TRUNK-1", "TRUNK-2", "LEAF-1", "LEAF-2", "RDP",   // 19-27
    "IRTP", "ISO-TP4", "NETBLT", "MFE-NSP", "MERIT-INP", "SEP", "3PC", "IDPR", "XTP",       // 28-36
    "DDP", "IDPR-CMTP", "TP++", "IL", "SIP", "SDRP", "SIP-SR", "SIP-FRAG", "IDRP", "RSVP",  // 37-46
    "GRE", "MHRP", "BNA", "SIPP-ESP", "SIPP-AH", "I-NLSP", "SWIPE", "NHRP",                 // 47-54
    "unknown", "unknown", "unknown", "unknown", "unknown", "unknown", "unknown",             // 55-61
    "CFTP", "unknown", "SAT-EXPAK", "KRYPTOLAN", "RVD", "IPPC", "unknown", "SAT-MON",       // 62-69
    "VISA", "IPCV", "CPNX", "CPHB", "WSN", "PVP", "BR-SAT-MON", "SUN-ND", "WB-MON",         // 70-78
    "WB-EXPAK", "ISO-IP", "VMTP", "SECURE-VMTP", "VINES", "TTP", "NSFNET-IGP", "DGP",       // 79-86
    "TCF", "IGRP", "OSPFIGP", "Sprite-RPC", "LARP", "MTP", "AX.25", "IPIP", "MICP",         // 87-95
    "SCC-SP", "ETHERIP", "ENCAP", "unknown", "GMTP",                                         // 96-100
};
// The table must hold exactly 101 entries, 0 to 100, so that each index equals its protocol
// number; adding or removing one fails the build.
static_assert(sizeof NAMES / sizeof NAMES[0] == 101);

}  // namespace

const char* protocolName(unsigned protocol)
{
    // Numbers above 100 fall outside the table and give "unknown": 6 gives "TCP", 17 gives "UDP",
    // and 132 gives "unknown".
    return protocol < sizeof NAMES / sizeof NAMES[0] ? NAMES[protocol] : "unknown";
}
