#pragma once
#include <cstddef>

class PW_SKYPECOMUSER;

constexpr int SKYPECOM_MAX_LISTENERS = 30;

// Sorts one text from the messenger by its first word and hands it to the
// matching operation of every non-null listener, in index order:
// CREATE, DELETE, ALTER, APPLICATION -> onApplication (whole text);
// CURRENTUSERHANDLE, USERSTATUS, USERS, USER -> their operation, with the text
// after the word and one separator; CONNSTATUS and CALL are ignored; anything
// else is logged as unsupported. `byteCount` counts the terminating NUL; a
// text without a NUL inside its byte count is not handed to anyone.
void classifyMessage(const char* text, std::size_t byteCount,
                     PW_SKYPECOMUSER* const listeners[SKYPECOM_MAX_LISTENERS]);
