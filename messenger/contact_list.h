#pragma once
// How `corvane-messenger contacts` shows the contact list, one line per
// entry, whether the running messenger or a brief login of its own made it.
#include "messenger/network.h"

#include <string>

namespace messenger {

// "bob@example.org  both  ONLINE", with what waits for an answer after it.
std::string contactLine(const ContactEntry& entry);

}  // namespace messenger
