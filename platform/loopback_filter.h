#pragma once
#include <string>

namespace platform {

// A frame that the bridge writes to the LAN leaves this computer and never
// reaches its own protocol stack. While an adapter is open, egress filters on
// it copy such frames (addressed to the adapter's own MAC, or to a group
// address, and not sent by this computer) back into its receive path, so the
// computer sees them like any other host of the LAN.
//
// The filters are tc clsact/u32/mirred rules made with the `tc` program; they
// need CAP_NET_ADMIN. Without it, install() logs a line and the bridge goes on
// without them. Only our own filters are removed again, and the clsact qdisc
// only when we added it and nothing else uses it.
class LoopbackFilter {
public:
    LoopbackFilter() = default;
    ~LoopbackFilter();
    LoopbackFilter(const LoopbackFilter&) = delete;
    LoopbackFilter& operator=(const LoopbackFilter&) = delete;

    // Returns true when the filters are in place.
    bool install(const char* deviceName);
    void remove();
    bool installed() const { return !device.empty(); }

    // Filter priorities, chosen high so that they stay clear of filters that
    // others put on the same adapter.
    static constexpr int FIRST_PRIO = 49001;
    static constexpr int FILTER_COUNT = 3;

private:
    void deleteOwnFilters();

    std::string device;
    bool ownQdisc = false;
};

}  // namespace platform
