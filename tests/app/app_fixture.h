#pragma once
// The application as start-up builds it, without a bus: the main window and
// the process-wide objects in their order, and a stand-in messenger that
// records every command and may answer it within the send.
#include <functional>
#include <map>
#include <string>
#include <vector>

class PW_WINDOW;

namespace apptest {

struct Messenger {
    std::vector<std::string> sent;
    // Replies delivered during the send of the command that is their key.
    std::map<std::string, std::vector<std::string>> replies;
};

// Builds everything once per process; later calls return the same objects.
PW_WINDOW& application();
Messenger& messenger();

// A fresh contact list as an attach delivers it, with the given statuses
// ("alice" -> "ONLINE"), and the own handle "me".
void attachWithContacts(const char* usersReply, const std::map<std::string, std::string>& statuses);

// Clears what the previous test left: commands, replies, GATE and IP state.
void resetModels();

// Lets every warning and notice run out, so the status line shows.
void expireMessages();

// The text the message panel shows now.
std::string shownMessage();

}  // namespace apptest
