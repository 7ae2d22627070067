#pragma once
// The helper's two capabilities and nothing else. The program links libpsx, so
// every change applies to all of its threads at once.
#include <string>

namespace bridge {

// Keeps CAP_NET_RAW and CAP_NET_ADMIN in the permitted set and none in the
// effective set. Run by root, drops every other capability (also from the
// bounding set, so that programs it runs get no more). Otherwise refuses, with
// the reason in `refusal`, a set of capabilities with any other one in it.
bool keepOnlyNetworkCapabilities(std::string& refusal);

enum class NetCapability { Raw, Admin };

// Puts the capability into the effective set for as long as the object lives.
// CAP_NET_ADMIN is also made inheritable meanwhile, so that the tc program run
// for the filters gets it as an ambient capability.
class RaisedCapability {
public:
    explicit RaisedCapability(NetCapability capability);
    ~RaisedCapability();
    RaisedCapability(const RaisedCapability&) = delete;
    RaisedCapability& operator=(const RaisedCapability&) = delete;

private:
    NetCapability capability;
};

// Removes CAP_NET_RAW from every set: it cannot be raised again.
void dropRawForGood();

}  // namespace bridge
