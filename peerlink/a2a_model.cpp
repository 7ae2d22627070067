#include "peerlink/a2a_model.h"

#include <QTimer>

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/main_widgets.h"
#include "app/skype_model.h"
#include "app/system.h"
#include "lan/eather.h"
#include "platform/debug_log.h"
#include "skypelink/skype_com.h"
#include "widgets/cp932_text.h"
#include "widgets/text_entry.h"

namespace {

constexpr int kTickMilliseconds = 10;
constexpr int kSpellMinBytes = 6;
constexpr int kSpellMaxBytes = 10;

void copyText(char* out, std::size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text);
}

}  // namespace

PW_A2AMODEL& PW_A2AMODEL::instance()
{
    // Created on first use and kept until the process ends.
    static PW_A2AMODEL* model = new PW_A2AMODEL;
    return *model;
}

PW_A2AMODEL::PW_A2AMODEL()
    : commandBuffer(new char[kCommandBufferSize]()),
      hexBuffer(new char[kHexBufferSize]()),
      // Never read beyond what was decoded into it, so left unfilled.
      decodeBuffer(std::make_unique_for_overwrite<unsigned char[]>(kDecodeBufferSize)),
      batchBuffer(new unsigned char[kBatchBufferSize]())
{
    PW_SKYPECOM::instance().addListener(this);
    ButtonListenerRegistry::registerListener(this);
    sendTimer = new QTimer;
    QObject::connect(sendTimer, &QTimer::timeout, [this] { sendTick(); });
    sendTimer->start(kTickMilliseconds);
}

void PW_A2AMODEL::setTickPeriodForTests(int milliseconds)
{
    if (milliseconds > 0)
        sendTimer->start(milliseconds);
    else
        sendTimer->stop();
}

void PW_A2AMODEL::setEatherObject(EATHER* eather)
{
    if (!eather)
        return;
    eatherObject = eather;
    platform::debugLog("A2AMODEL setEatherObject() \n");
}

void PW_A2AMODEL::resetEatherObject()
{
    eatherObject = nullptr;
    platform::debugLog("A2AMODEL resetEatherObject() \n");
}

void PW_A2AMODEL::onAttachStatus(int status)
{
    const bool wasAttached = attachStatus == ATTACH_SUCCESS;
    attachStatus = status;
    if (wasAttached && status != ATTACH_SUCCESS) {
        // The messenger went away, and the stream with it.
        if (linkState == 2)
            loseStream();
    } else if (!wasAttached && status == ATTACH_SUCCESS && spellSet == 1) {
        // A messenger attached anew knows nothing of the committed spell.
        createApplication("CVN000", spellText);
    }
}

void PW_A2AMODEL::setBridgeForTests(std::function<void()> start, std::function<void()> stop)
{
    bridgeStartForTests = std::move(start);
    bridgeStopForTests = std::move(stop);
}

void PW_A2AMODEL::startBridge()
{
    if (bridgeStartForTests)
        bridgeStartForTests();
    else
        EATHER_CONTROL::instance().start();
}

void PW_A2AMODEL::stopBridge()
{
    if (bridgeStopForTests)
        bridgeStopForTests();
    else
        EATHER_CONTROL::instance().stop();
}

// The spell button commits the spell (creating the application) or releases
// it (deleting the application), but never while the GATE is open.
void PW_A2AMODEL::onButton(int id)
{
    if (id != ID_SPELL)
        return;
    PW_TEXTENTRY* entry = mainWidgets().spellEntry;
    if (linkState == 2) {
        PW_SYSTEM::instance().showWarning("現在GATEは開いています。呪文の変更はできません.");
        return;
    }
    if (spellSet == 1) {
        if (entry) {
            entry->enable();
            entry->setText(spellText);
        }
        spellSet = 0;
        deleteApplication();
        return;
    }
    platform::debugLog("呪文ボタンが押されました。\n");
    const char* typed = entry ? entry->getText() : "";
    int bytes = cp932Length(typed);
    if (bytes < kSpellMinBytes || bytes > kSpellMaxBytes) {
        platform::debugLog("入力文字列が不正 ６文字以上１０文字以下\n");
        PW_SYSTEM::instance().showWarning("文字数は６～１０文字(半角)の範囲で入力してください.");
        return;
    }
    copyText(spellText, sizeof spellText, typed);
    entry->setText("**********");
    entry->disable();
    spellSet = 1;
    createApplication("CVN000", spellText);
}

void PW_A2AMODEL::createApplication(const char* prefix, const char* spellWord)
{
    std::snprintf(appName, sizeof appName, "%s%s", prefix, spellWord);
    std::snprintf(createText, sizeof createText, "CREATE APPLICATION %s", appName);
    PW_SKYPECOM::instance().sendCommand(createText);
}

void PW_A2AMODEL::deleteApplication()
{
    if (appName[0] == '\0')
        return;
    deleteDone = 0;
    std::snprintf(deleteText, sizeof deleteText, "DELETE APPLICATION %s", appName);
    PW_SKYPECOM::instance().sendCommand(deleteText);
    // The messenger answers within the send; a later answer leaves the name,
    // which the next createApplication overwrites.
    if (deleteDone == 1)
        appName[0] = '\0';
}

void PW_A2AMODEL::queryConnectable()
{
    char query[128];
    std::snprintf(query, sizeof query, "GET APPLICATION %s CONNECTABLE", appName);
    PW_SKYPECOM::instance().sendCommand(query);
}

void PW_A2AMODEL::connectStream(const char* user)
{
    copyText(dest, sizeof dest, user);
    std::snprintf(commandBuffer.get(), kCommandBufferSize,
                  "ALTER APPLICATION %s CONNECT %s", appName, dest);
    PW_SKYPECOM::instance().sendCommand(commandBuffer.get());
}

void PW_A2AMODEL::disconnectStream()
{
    disconnectUserStream(dest, streamId);
}

void PW_A2AMODEL::disconnectUserStream(const char* user, int id)
{
    std::snprintf(commandBuffer.get(), kCommandBufferSize,
                  "ALTER APPLICATION %s DISCONNECT %s:%d", appName, user, id);
    PW_SKYPECOM::instance().sendCommand(commandBuffer.get());
}

// The messenger announces the next piece while the READ of this one, or the
// send tick's WRITE, waits for its answer. Reading it right there would nest a
// command inside the waiting one, and under a steady stream the command at the
// bottom (the tick's WRITE) would never return; reading the pieces in a loop
// here would likewise keep the window from ever getting back to its own
// events. So one READ at a time, never inside another command: a piece
// announced meanwhile is read from the event loop once this one returns, or
// by the tick once its WRITE has returned.
void PW_A2AMODEL::readStream()
{
    if (reading || ticking) {
        readAgain = true;
        return;
    }
    readAgain = false;
    reading = true;
    std::snprintf(commandBuffer.get(), kCommandBufferSize,
                  "ALTER APPLICATION %s READ %s:%d", appName, dest, streamId);
    PW_SKYPECOM::instance().sendCommand(commandBuffer.get());
    reading = false;
    if (readAgain)
        QTimer::singleShot(0, sendTimer, [this] {
            if (readAgain)
                readStream();
        });
}

void PW_A2AMODEL::userStatusChanged()
{
    int online = PW_SKYPEMODEL::instance().userOnline;
    if (online != lastOnline && linkState >= 1)
        queryConnectable();
    lastOnline = online;
}

