/*
 * Narrows the process to CAP_NET_RAW and CAP_NET_ADMIN and then raises them one at a time.
 * keepOnlyNetworkCapabilities has to run first: it leaves the two only in the permitted set, so no
 * effective flag is on. RaisedCapability and dropRawForGood then read the live sets and write them
 * back each time they change a flag.
 */
#include "bridge/privileges.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bridge {
namespace {

constexpr cap_value_t NETWORK[] = {CAP_NET_RAW, CAP_NET_ADMIN};

cap_value_t valueOf(NetCapability capability)
{
    return capability == NetCapability::Raw ? CAP_NET_RAW : CAP_NET_ADMIN;
}

bool isNetwork(cap_value_t value)
{
    return value == CAP_NET_RAW || value == CAP_NET_ADMIN;
}

// Sets one capability's flag in the given sets of this process.
void setFlag(cap_value_t value, std::initializer_list<cap_flag_t> flags, cap_flag_value_t on)
{
    // The current sets are read first, so setFlag changes only the named flags of this one
    // capability.
    cap_t caps = cap_get_proc();
    if (!caps)
        return;
    for (cap_flag_t flag : flags)
        cap_set_flag(caps, flag, 1, &value, on);
    cap_set_proc(caps);
    cap_free(caps);
}

}  // namespace

bool keepOnlyNetworkCapabilities(std::string& refusal)
{
    cap_t caps = cap_get_proc();
    if (!caps) {
        refusal = std::string("capabilities cannot be read: ") + std::strerror(errno);
        return false;
    }
    const bool root = geteuid() == 0;
    // Every capability except the two network ones is checked. A non-root caller holding any of
    // them permitted, inheritable or ambient is refused. For root, each one still in the bounding
    // set is dropped from it instead.
    for (cap_value_t value = 0; value <= CAP_LAST_CAP; ++value) {
        if (isNetwork(value))
            continue;
        cap_flag_value_t permitted = CAP_CLEAR, inheritable = CAP_CLEAR;
        cap_get_flag(caps, value, CAP_PERMITTED, &permitted);
        cap_get_flag(caps, value, CAP_INHERITABLE, &inheritable);
        const bool ambient = cap_get_ambient(value) == 1;
        if (!root && (permitted == CAP_SET || inheritable == CAP_SET || ambient)) {
            refusal = std::string("refusing to run with ") + cap_to_name(value);
            cap_free(caps);
            return false;
        }
        if (root && cap_get_bound(value) == 1 && cap_drop_bound(value) != 0) {
            refusal = std::string("cannot drop ") + cap_to_name(value) + " from the bounding set";
            cap_free(caps);
            return false;
        }
    }
    // cap_clear empties every set, effective included, so only the permitted set gets the two
    // flags back.
    cap_reset_ambient();
    cap_clear(caps);
    cap_set_flag(caps, CAP_PERMITTED, 2, NETWORK, CAP_SET);
    const bool kept = cap_set_proc(caps) == 0;
    cap_free(caps);
    if (!kept) {
        refusal = std::string("capabilities cannot be set: ") + std::strerror(errno);
        return false;
    }
    // Not even root may attach to the helper or read its memory now.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return true;
}

RaisedCapability::RaisedCapability(NetCapability capability) : capability(capability)
{
    if (capability == NetCapability::Admin)
        setFlag(valueOf(capability), {CAP_EFFECTIVE, CAP_INHERITABLE}, CAP_SET);
    else
        setFlag(valueOf(capability), {CAP_EFFECTIVE}, CAP_SET);
}

RaisedCapability::~RaisedCapability()
{
    // Both effective and inheritable are cleared for either capability; for Raw, inheritable was
    // never set.
    setFlag(valueOf(capability), {CAP_EFFECTIVE, CAP_INHERITABLE}, CAP_CLEAR);
}

void dropRawForGood()
{
    // With CAP_NET_RAW gone from the permitted set, a later RaisedCapability(Raw) cannot make it
    // effective again.
    setFlag(CAP_NET_RAW, {CAP_EFFECTIVE, CAP_PERMITTED, CAP_INHERITABLE}, CAP_CLEAR);
}

}  // namespace bridge
