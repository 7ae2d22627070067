// Installs the loopback filters on the device named by its argument and
// removes them again; exits 0 when they were in place. The loopback filter
// tests run it with and without file capabilities as an unprivileged user.
#include "platform/debug_log.h"
#include "platform/loopback_filter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    platform::setDebugMode(true);
    platform::LoopbackFilter filter;
    const bool installed = filter.install(argv[1]);
    filter.remove();
    return installed ? 0 : 1;
}
