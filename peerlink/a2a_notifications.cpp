// How the peer link reacts to the messenger's echoes of its own commands and
// to the notifications about its application and stream.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/skype_model.h"
#include "app/sound_player.h"
#include "app/system.h"
#include "peerlink/a2a_model.h"
#include "platform/debug_log.h"
#include "skypelink/next_token.h"

namespace {

constexpr std::size_t kWordSize = 256;
constexpr std::size_t kTemplateSize = 512;

// Length of `filled` when the text starts with it, 0 otherwise.
std::size_t matchTemplate(const char* text, const char* filled)
{
    std::size_t length = std::strlen(filled);
    return std::strncmp(text, filled, length) == 0 ? length : 0;
}

// A template that ends in a stream number only matches when the number ends
// there too: the echo for stream 12 is not the echo for stream 1.
std::size_t matchStreamTemplate(const char* text, const char* filled)
{
    std::size_t length = matchTemplate(text, filled);
    if (length && text[length] != ' ' && text[length] != '\0')
        return 0;
    return length;
}

// The text after a matched template and its one separator, never past the end.
const char* afterSeparator(const char* text, std::size_t length)
{
    return text[length] ? text + length + 1 : text + length;
}

// Stream numbers are decimal; anything else reads as 0, and no value overflows.
int streamNumber(const char* word)
{
    long value = std::strtol(word, nullptr, 10);
    return static_cast<int>(std::clamp(value, long{INT_MIN}, long{INT_MAX}));
}

bool isWord(const char* word, const char* expected)
{
    return std::strcmp(word, expected) == 0;
}

}  // namespace

void PW_A2AMODEL::onApplication(const char* text)
{
    char word[kWordSize];
    nextToken(text, word, sizeof word, '\0');
    if (isWord(word, "CREATE") || isWord(word, "DELETE") || isWord(word, "ALTER"))
        onReply(text, word);
    else
        onNotification(text);
}

void PW_A2AMODEL::onReply(const char* text, const char* word)
{
    if (isWord(word, "CREATE")) {
        if (std::strncmp(text, createText, kEchoSize) == 0) {
            platform::debugLog("CREATE REPLY OK\n");
            linkState = 1;
            queryConnectable();
        } else {
            platform::debugLog("CREATE RELPY NG\n");
        }
        return;
    }
    if (isWord(word, "DELETE")) {
        if (std::strncmp(text, deleteText, kEchoSize) == 0)
            deleteDone = 1;
        else
            platform::debugLog("DELETE RELPY NG\n");
        return;
    }

    // ALTER: the echo of a stream command, matched against the current
    // destination and stream so that an echo for another stream falls through.
    const char* rest = afterSeparator(text, std::strlen("ALTER"));
    char filled[kTemplateSize];
    std::snprintf(filled, sizeof filled, "APPLICATION %s CONNECT %s", appName, dest);
    if (matchTemplate(rest, filled))
        return;
    std::snprintf(filled, sizeof filled, "APPLICATION %s WRITE %s:%d", appName, dest, streamId);
    if (matchStreamTemplate(rest, filled))
        return;  // the WRITE is finished by the SENDING notification
    std::snprintf(filled, sizeof filled, "APPLICATION %s READ %s:%d", appName, dest, streamId);
    if (std::size_t length = matchStreamTemplate(rest, filled)) {
        deliverBatch(afterSeparator(rest, length));
        return;
    }
    std::snprintf(filled, sizeof filled, "APPLICATION %s DATAGRAM %s:%d", appName, dest, streamId);
    if (matchStreamTemplate(rest, filled))
        return;
    std::snprintf(filled, sizeof filled, "APPLICATION %s DISCONNECT %s:%d", appName, dest, streamId);
    if (matchStreamTemplate(rest, filled))
        PW_SKYPEMODEL::instance().setGateClosed();  // the STREAMS that follows stops the bridge
}

void PW_A2AMODEL::onNotification(const char* text)
{
    char filled[kTemplateSize];
    std::snprintf(filled, sizeof filled, "APPLICATION %s CONNECTABLE", appName);
    if (std::size_t length = matchTemplate(text, filled)) {
        PW_SKYPEMODEL::instance().markConnectable(afterSeparator(text, length));
        return;
    }
    std::snprintf(filled, sizeof filled, "APPLICATION %s CONNECTING", appName);
    if (matchTemplate(text, filled)) {
        PW_SYSTEM::instance().showNotice("GATEを開こうとしています.");
        platform::debugLog("APPLICATION xxxx CONNECTING メッセージを受信しました\n");
        return;
    }
    std::snprintf(filled, sizeof filled, "APPLICATION %s STREAMS", appName);
    if (std::size_t length = matchTemplate(text, filled)) {
        onStreams(text + length);
        return;
    }
    std::snprintf(filled, sizeof filled, "APPLICATION %s SENDING ", appName);
    if (std::size_t length = matchTemplate(text, filled)) {
        if (text[length] == '\0')
            sendReady = 1;
        return;
    }
    std::snprintf(filled, sizeof filled, "APPLICATION %s RECEIVED", appName);
    if (std::size_t length = matchTemplate(text, filled)) {
        onReceived(text, length);
        return;
    }
    std::snprintf(filled, sizeof filled, "APPLICATION %s DATAGRAM ", appName);
    if (std::size_t length = matchTemplate(text, filled))
        onDatagram(text + length);
}

// The list of the application's streams, "user:number" items separated by
// blanks. The destination's stream is adopted if the user chose that peer on
// screen with a locked address, any other stream of a not yet known peer is
// refused, and an open GATE closes when its stream is no longer listed.
void PW_A2AMODEL::onStreams(const char* list)
{
    char user[kWordSize];
    char number[kWordSize];
    bool anyItem = false;
    bool ownStreamListed = false;
    const char* position = list;
    while (position) {
        position = nextToken(position, user, sizeof user, ':');
        if (!position)
            break;
        anyItem = true;
        if (dest[0] != '\0' && std::strncmp(user, dest, kNameSize) != 0) {
            position = nextToken(position, number, sizeof number, '=');
            continue;
        }
        position = nextToken(position, number, sizeof number, '=');
        int id = streamNumber(number);
        if (linkState == 2 && std::strncmp(user, dest, kNameSize) == 0) {
            // Listed again while open: keep the running bridge and its
            // queues; only a new number for the stream is taken.
            if (id != streamId) {
                streamId = id;
                platform::debugLog("userid=%s, id=%d を格納しました\n", dest, streamId);
            }
            ownStreamListed = true;
        } else if (PW_SKYPEMODEL::instance().isSelectedDestination(user) &&
                   PW_SKYPEMODEL::instance().ipLocked == 1) {
            adoptStream(user, id);
            ownStreamListed = true;
        } else {
            disconnectUserStream(user, id);
        }
    }
    if (!anyItem || (linkState == 2 && !ownStreamListed))
        loseStream();
}

void PW_A2AMODEL::adoptStream(const char* user, int id)
{
    PW_SOUNDPLAYER::instance().playGateOpened();
    std::snprintf(dest, sizeof dest, "%s", user);
    streamId = id;
    platform::debugLog("userid=%s, id=%d を格納しました\n", dest, streamId);
    linkState = 2;
    PW_SYSTEM::instance().updateState();
    PW_SKYPEMODEL::instance().setGateOpen();
    startBridge();
    PW_SYSTEM::instance().showNotice("GATEが開きました.IP通信が使用可能です.");
    sendReady = 1;
}

void PW_A2AMODEL::loseStream()
{
    readAgain = false;
    PW_SOUNDPLAYER::instance().playGateClosed();
    linkState = 1;
    PW_SYSTEM::instance().updateState();
    platform::debugLog("!!STREAM DISCONNECT DETECT!\n");
    stopBridge();
    PW_SKYPEMODEL::instance().setGateClosed();
    PW_SYSTEM::instance().showNotice("GATEが閉じられました.");
}

// "user:number=bytes" items announce data waiting on a stream; only the first
// is read, and only the open stream's data is asked for.
void PW_A2AMODEL::onReceived(const char* text, std::size_t templateLength)
{
    const char* position = afterSeparator(text, templateLength);
    if (*position == '\0')
        return;
    char user[kWordSize];
    char number[kWordSize];
    char bytes[kWordSize];
    position = nextToken(position, user, sizeof user, ':');
    if (!position) {
        platform::debugLog("書式エラー\n");
        return;
    }
    if (std::strncmp(user, dest, kNameSize) != 0) {
        position = nextToken(position, number, sizeof number, '=');
        if (position)
            nextToken(position, bytes, sizeof bytes, '\0');
        platform::debugLog("予期しないユーザからの受信です。無視します\n");
        return;
    }
    position = nextToken(position, number, sizeof number, '=');
    if (!position) {
        platform::debugLog("書式エラー\n");
        return;
    }
    if (streamNumber(number) != streamId)
        return;
    readStream();
}

// "user:number hex" carries one record from the destination.
void PW_A2AMODEL::onDatagram(const char* items)
{
    char user[kWordSize];
    char number[kWordSize];
    const char* position = nextToken(items, user, sizeof user, ':');
    if (!position || std::strncmp(user, dest, kNameSize) != 0)
        return;
    position = nextToken(position, number, sizeof number, ' ');
    if (!position)
        return;
    platform::debugLog("A2AMODEL GET DATAGRAM usename=%s, id=%d\n", user, streamNumber(number));
    deliverDatagram(position);
}
