#include "skypelink/classify.h"

#include <algorithm>
#include <cstring>

#include "platform/debug_log.h"
#include "skypelink/skype_com_user.h"

namespace {

using Operation = void (PW_SKYPECOMUSER::*)(const char*);

struct Rule {
    const char* word;
    Operation operation;   // null: the message is ignored
    bool wholeText;        // the operation gets the whole text, not what follows the word
};

// Tried in this order; the first whose word starts the text decides. Longer
// words come before their prefixes (USERSTATUS, USERS, USER).
constexpr Rule RULES[] = {
    {"CREATE", &PW_SKYPECOMUSER::onApplication, true},
    {"DELETE", &PW_SKYPECOMUSER::onApplication, true},
    {"ALTER", &PW_SKYPECOMUSER::onApplication, true},
    {"APPLICATION", &PW_SKYPECOMUSER::onApplication, true},
    {"CONNSTATUS", nullptr, false},
    {"CURRENTUSERHANDLE", &PW_SKYPECOMUSER::onCurrentUserHandle, false},
    {"USERSTATUS", &PW_SKYPECOMUSER::onUserStatus, false},
    {"USERS", &PW_SKYPECOMUSER::onUsers, false},
    {"USER", &PW_SKYPECOMUSER::onUser, false},
    {"CALL", nullptr, false},
};

}  // namespace

void classifyMessage(const char* text, std::size_t byteCount,
                     PW_SKYPECOMUSER* const listeners[SKYPECOM_MAX_LISTENERS])
{
    if (!text || byteCount < 1)
        return;
    // Listeners read the text as a C string: it must end inside its byte count.
    std::size_t length = strnlen(text, byteCount);
    if (length == byteCount) {
        platform::debugLog("未サポートの書式\n");
        return;
    }
    for (const Rule& rule : RULES) {
        std::size_t wordLength = std::strlen(rule.word);
        if (length < wordLength || std::memcmp(text, rule.word, wordLength) != 0)
            continue;
        if (!rule.operation)
            return;
        // The argument starts after the word and one separator; a text made of
        // the word alone gives an empty argument.
        const char* argument = rule.wholeText ? text : text + std::min(wordLength + 1, length);
        for (int i = 0; i < SKYPECOM_MAX_LISTENERS; ++i) {
            if (listeners[i])
                (listeners[i]->*rule.operation)(argument);
        }
        return;
    }
    platform::debugLog("未サポートの書式\n");
}
