/*
 * Formats one contact entry as a line: handle, subscription and presence separated by two spaces.
 * It then adds notes for a pending request from them and for an unanswered request of ours; both
 * can appear on the same line.
 */
#include "messenger/contact_list.h"

#include "messenger/session.h"

namespace messenger {

std::string contactLine(const ContactEntry& entry)
{
    std::string line = entry.handle + "  " + entry.subscription + "  " + presenceText(entry.presence);
    if (entry.requested)
        line += "  asks to be a contact (corvane-messenger contacts accept " + entry.handle + ")";
    if (entry.asked)
        line += "  asked, no answer yet";
    return line;
}

}  // namespace messenger
