// corvane-bridge: the part of Corvane that holds network privileges. corvane
// starts it when the GATE opens, with a socketpair as descriptor 3, and it
// serves that one controller: the adapter, the loopback filters and the ping
// probe, with CAP_NET_RAW and CAP_NET_ADMIN only, each raised only while used.
#include "bridge/bridge_protocol.h"
#include "bridge/bridge_session.h"
#include "bridge/privileges.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

void askToEnd(int)
{
    bridge::endRequested = 1;
}

// A signal to end still removes the filters and closes the adapter first.
void endOnSignals()
{
    struct sigaction action {};
    action.sa_handler = askToEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The strings the environment came in, also those the loader has already
// taken out of `environ` (LD_PRELOAD and its kin for a program with file
// capabilities): the range the kernel reports in /proc/self/stat.
void wipeEnvironmentBlock()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    unsigned long start = 0, end = 0;
    // Fields 50 and 51 (env_start, env_end); the state is field 3.
    for (int number = 3; number <= 51 && fields >> field; ++number) {
        if (number == 50)
            start = std::stoul(field);
        if (number == 51)
            end = std::stoul(field);
    }
    if (start != 0 && end > start)
        std::memset(reinterpret_cast<void*>(start), 0, end - start);
}

int refuse(const std::string& reason)
{
    std::fprintf(stderr, "corvane-bridge: %s\n", reason.c_str());
    return bridge::EXIT_REFUSED;
}

// The controller is the process that started the helper, at the other end of
// an unnamed socketpair: no path, no port, nobody else.
bool fromParent(int fd, std::string& refusal)
{
    int type = 0, domain = 0;
    socklen_t typeSize = sizeof type, domainSize = sizeof domain;
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_SEQPACKET
        || getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &domainSize) != 0 || domain != AF_UNIX) {
        refusal = "descriptor 3 is no sequenced-packet socketpair";
        return false;
    }
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.pid != getppid()) {
        refusal = "the socket's other end is not the process that started the helper";
        return false;
    }
    return true;
}

}  // namespace

int main()
{
    if (getuid() != geteuid() || getgid() != getegid())
        return refuse("refusing to run set-user-ID or set-group-ID");
    // Nothing of the caller's environment reaches the helper or what it runs,
    // and its values do not linger in the helper's memory.
    wipeEnvironmentBlock();
    clearenv();
    std::string refusal;
    if (!bridge::keepOnlyNetworkCapabilities(refusal))
        return refuse(refusal);
    if (!fromParent(bridgewire::CONTROL_FD, refusal))
        return refuse(refusal);
    // The programs the helper runs (tc) get no way back to the controller.
    fcntl(bridgewire::CONTROL_FD, F_SETFD, FD_CLOEXEC);
    close_range(bridgewire::CONTROL_FD + 1, ~0u, 0);
    endOnSignals();
    return bridge::runSession(bridgewire::CONTROL_FD);
}
