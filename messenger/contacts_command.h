#pragma once
// `corvane-messenger contacts [add|accept|remove JID] [login options]`: shows
// or changes the contact list through the messenger running on the session
// bus or, with none running, through a brief login of its own with the
// options the messenger itself takes.

namespace messenger {

// argv[1] is "contacts". Returns the exit code.
int runContactsCommand(int argc, char** argv);

}  // namespace messenger
