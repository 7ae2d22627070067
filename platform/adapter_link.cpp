/*
 * Reads an adapter's Ethernet address and MTU by name. Each query is one interface ioctl on a
 * short-lived datagram socket, which interfaceRequest opens and closes on every call. Failure
 * comes back as false or 0.
 */
#include "platform/adapter_link.h"

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// Runs one interface ioctl on a throw-away socket.
bool interfaceRequest(const char* deviceName, unsigned long request, ifreq& answer)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The request is zeroed before the name is copied, so the name is always terminated; snprintf
    // cuts off a name too long for ifr_name.
    answer = ifreq{};
    std::snprintf(answer.ifr_name, sizeof answer.ifr_name, "%s", deviceName);
    const bool ok = ioctl(fd, request, &answer) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool adapterMac(const char* deviceName, MacAddress& mac)
{
    ifreq answer;
    if (!interfaceRequest(deviceName, SIOCGIFHWADDR, answer) || answer.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return false;
    std::memcpy(mac.data(), answer.ifr_hwaddr.sa_data, mac.size());
    return true;
}

unsigned adapterMtu(const char* deviceName)
{
    ifreq answer;
    if (!interfaceRequest(deviceName, SIOCGIFMTU, answer) || answer.ifr_mtu <= 0)
        return 0;
    return static_cast<unsigned>(answer.ifr_mtu);
}

}  // namespace platform
