/*
 * Fills the adapter table from libpcap's device list. Devices whose only entries are link-layer
 * addresses are skipped. Each kept device gets the next slot, up to MAX_ADAPTERS, with its name, a
 * description (the name when none is given) and its first IPv4 address and netmask; IPv6 and other
 * families are only logged. Slots are written from the current adapterCount on, so a fresh listing
 * needs the count at 0 first, as listAdaptersAgain does.
 */
#include "lan/dotted_address.h"
#include "lan/eather.h"
#include "platform/debug_log.h"
#include "platform/last_error.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pcap.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>

namespace {

// Copies as much of the text as the slot holds and keeps it terminated.
void copyText(char (&slot)[EATHER::ADAPTER_TEXT_SIZE], const char* text)
{
    // A null text leaves an empty slot; longer texts are cut to 1023 characters.
    std::snprintf(slot, sizeof slot, "%s", text ? text : "");
}

// Every Linux device carries its link-layer address in the list; only network
// addresses count as the adapter's addresses.
bool isNetworkAddress(const pcap_addr_t* entry)
{
    // Entries without an address count as neither.
    return entry->addr && entry->addr->sa_family != AF_PACKET;
}

bool hasNetworkAddress(const pcap_if_t* device)
{
    for (const pcap_addr_t* entry = device->addresses; entry; entry = entry->next)
        if (isNetworkAddress(entry))
            return true;
    return false;
}

std::uint32_t ipv4Of(const sockaddr* address)
{
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

}  // namespace

int EATHER::EnumAdapter()
{
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, captureErrorText) == -1) {
        platform::setLastError(platform::ERROR_ENUM_ADAPTER);
        return 0;
    }
    // Devices past the tenth kept one are not listed.
    for (pcap_if_t* device = devices; device && adapterCount < MAX_ADAPTERS; device = device->next) {
        if (!hasNetworkAddress(device))
            continue;
        const int slot = adapterCount;
        copyText(adapterName[slot], device->name);
        // Linux devices rarely have a description: the user sees the name then.
        const bool described = device->description && device->description[0];
        copyText(adapterDescription[slot], described ? device->description : device->name);
        // Zeroed so a device with only IPv6 addresses shows 0 and a reused slot keeps no old
        // address.
        adapterAddress[slot] = 0;
        adapterNetmask[slot] = 0;

        for (const pcap_addr_t* entry = device->addresses; entry; entry = entry->next) {
            if (!isNetworkAddress(entry))
                continue;
            const int family = entry->addr->sa_family;
            platform::debugLog("\tAddress Family: #%d\n", family);
            if (family == AF_INET) {
                platform::debugLog("\tAddress Family Name: AF_INET\n");
                adapterAddress[slot] = ipv4Of(entry->addr);
                platform::debugLog("\tAddress: %s\n", dottedAddress(adapterAddress[slot]));
                if (entry->netmask) {
                    adapterNetmask[slot] = ipv4Of(entry->netmask);
                    platform::debugLog("\tNetmask: %s\n", dottedAddress(adapterNetmask[slot]));
                }
                if (entry->broadaddr)
                    platform::debugLog("\tBroadcast Address: %s\n", dottedAddress(ipv4Of(entry->broadaddr)));
                if (entry->dstaddr)
                    platform::debugLog("\tDestination Address: %s\n", dottedAddress(ipv4Of(entry->dstaddr)));
                break;  // the first IPv4 address of a device is the one that counts
            }
            if (family == AF_INET6) {
                platform::debugLog("\tAddress Family Name: AF_INET6\n");
                char host[128] = "";
                getnameinfo(entry->addr, sizeof(sockaddr_in6), host, sizeof host, nullptr, 0, NI_NUMERICHOST);
                platform::debugLog("\tAddress: %s\n", host);
            } else {
                platform::debugLog("\tAddress Family Name: Unknown\n");
            }
        }
        platform::debugLog("\n");
        ++adapterCount;
    }
    // The names were copied into the slots, so nothing points into the freed list.
    pcap_freealldevs(devices);
    return 1;
}

int EATHER::listAdaptersAgain()
{
    // Copied before the listing rewrites the name slots.
    const std::string selected = getAdapterName(selectedAdapter);
    const int previousCount = adapterCount;
    adapterCount = 0;
    if (!EnumAdapter()) {
        // pcap_findalldevs fails before any slot is written, so restoring the count brings back
        // the old table whole.
        adapterCount = previousCount;
        return 0;
    }
    // Falls back to slot 0 when the name is gone. If a name appears twice, the later slot wins
    // because the loop does not stop at a match.
    selectedAdapter = 0;
    for (int index = 0; index < adapterCount; ++index)
        if (selected == adapterName[index])
            selectedAdapter = index;
    return 1;
}
