#pragma once
// The in-process network of local mode: every user who joins is a contact of
// every other and online. Delivery goes through the Post function in the order
// of the calls, so it behaves like a network that answers later.
#include "messenger/network.h"

#include <map>
#include <memory>
#include <string>

namespace messenger {

class LocalNetwork {
public:
    explicit LocalNetwork(Post post);
    ~LocalNetwork();

    // The network as `handle` sees it. The hub outlives its users' networks.
    std::unique_ptr<Network> join(const std::string& handle);

    class User;

private:
    friend class User;
    User* find(const std::string& handle) const;

    Post post_;
    std::map<std::string, User*> users_;  // started users by handle
};

}  // namespace messenger
