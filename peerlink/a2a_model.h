#pragma once
// CONTRACT (written before the implementation): the owner of the peer link
// implements PW_A2AMODEL; the Skype model, the system object and the LAN
// bridge rely on these members.
#include <cstddef>
#include <functional>
#include <memory>

#include "skypelink/skype_com_user.h"
#include "widgets/button_listener.h"

class EATHER;
class QTimer;

// The peer link: the AP2AP application named "CVN000" + spell, the one stream
// to the destination, and the packet records that travel through it. Lives on
// the GUI thread; its 10 ms send tick drains the upstream queue.
class PW_A2AMODEL : public PW_SKYPECOMUSER, public PW_BUTTON_LISTENER {
public:
    static PW_A2AMODEL& instance();

    void onAttachStatus(int status) override;
    void onApplication(const char* text) override;
    void onButton(int id) override;

    void connectStream(const char* user);
    void disconnectStream();
    void userStatusChanged();
    void setEatherObject(EATHER* eather);
    void resetEatherObject();

    // Commands to the messenger (a2a_model.cpp).
    void createApplication(const char* prefix, const char* spell);
    void deleteApplication();
    void queryConnectable();
    void disconnectUserStream(const char* user, int id);
    void readStream();

    // Send pacing and delivery (send_pacing.cpp).
    void sendTick();
    void sendWrite(std::size_t count, const unsigned char* bytes);
    void sendDatagram(std::size_t count, const unsigned char* bytes);
    void deliverBatch(const char* hex);
    void deliverDatagram(const char* hex);

    // Tests: the tick's period in milliseconds (0 stops the timer, so a test
    // calls sendTick itself) and its two counters. The defaults are the
    // program's: 10 ms, both counters starting at 0.
    void setTickPeriodForTests(int milliseconds);
    int pollCounter = 0;
    int keepAliveCounter = 0;
    // Tests: what adopting and losing the stream start and stop in place of
    // the LAN bridge; empty functions restore EATHER_CONTROL.
    void setBridgeForTests(std::function<void()> start, std::function<void()> stop);

    int spellSet = 0;
    // 0 no application yet, 1 application created, 2 stream open (GATE open).
    int linkState = 0;
    // 1 when a WRITE may be issued; cleared by every WRITE and DATAGRAM sent.
    int sendReady = 1;
    int streamId = 0;
    int attachStatus = 0;
    int lastOnline = 0;
    int deleteDone = 0;

    const char* applicationName() const { return appName; }
    const char* destination() const { return dest; }
    const char* spell() const { return spellText; }
    EATHER* eather() const { return eatherObject; }

private:
    PW_A2AMODEL();
    ~PW_A2AMODEL() = delete;

    void onReply(const char* text, const char* word);
    void onNotification(const char* text);
    void onStreams(const char* list);
    void onReceived(const char* text, std::size_t templateLength);
    void onDatagram(const char* items);
    void adoptStream(const char* user, int id);
    void loseStream();
    void deliverRecord(const unsigned char* record, std::size_t available,
                       bool datagram);
    void sendData(const char* verb, std::size_t bound, std::size_t count,
                  const unsigned char* bytes);
    void paceTick();
    void startBridge();
    void stopBridge();

    static constexpr std::size_t kNameSize = 100;
    static constexpr std::size_t kEchoSize = 1024;
    static constexpr std::size_t kCommandBufferSize = 131328;
    static constexpr std::size_t kHexBufferSize = 131328;
    static constexpr std::size_t kDecodeBufferSize = 33554432;
    // Room for a batch that has almost reached its closing size plus one
    // whole queue slot, which deque always copies.
    static constexpr std::size_t kBatchBufferSize = 131072;

    char spellText[kNameSize] = {};
    char appName[kNameSize] = {};
    char dest[kNameSize] = {};
    char createText[kEchoSize] = {};
    char deleteText[kEchoSize] = {};
    EATHER* eatherObject = nullptr;
    QTimer* sendTimer = nullptr;
    bool ticking = false;
    bool reading = false;    // a READ command waits for its answer
    bool readAgain = false;  // the next piece was announced meanwhile
    std::function<void()> bridgeStartForTests;
    std::function<void()> bridgeStopForTests;

    // Buffers for the model's whole life: nothing is allocated per frame.
    std::unique_ptr<char[]> commandBuffer;
    std::unique_ptr<char[]> hexBuffer;
    std::unique_ptr<unsigned char[]> decodeBuffer;
    std::unique_ptr<unsigned char[]> batchBuffer;
    unsigned char keepAliveBuffer[304] = {};
};
