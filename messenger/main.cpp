// corvane-messenger: the messenger client that corvane attaches to.
#include "messenger/options.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    messenger::Options options;
    std::string error;
    if (!messenger::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "corvane-messenger: %s\n(see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(messenger::usageText(), stdout);
        return 0;
    }
    return 0;
}
