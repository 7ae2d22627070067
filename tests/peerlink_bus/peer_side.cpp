// One side of a GATE between two programs: the real peer link on the real
// Desktop API link, attached to corvane-messenger on the session bus named by
// DBUS_SESSION_BUS_ADDRESS. Only the LAN bridge is replaced: a drain thread
// stands in for the send thread, and the side itself plays the receive thread
// by putting numbered records into the upstream queue.
//
//   peerlink_peer_side HANDLE PEER SPELL connect|wait RECORDS
//
// Prints "OPEN" when the GATE opens and "RECEIVED" once all RECORDS records of
// the peer have arrived intact or were dropped for want of room downstream; a line "close" on standard input disconnects.
// Exits 0 when the GATE has closed again after everything arrived.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/skype_model.h"
#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "platform/debug_log.h"
#include "skypelink/skype_com.h"

namespace {

// Record `index` from `sender`: a size that varies from 40 to 1,554 bytes, the
// index in the first two frame bytes, then bytes that depend on both.
std::vector<std::uint8_t> numberedRecord(const std::string& sender, int index)
{
    std::size_t frameBytes = 2 + (static_cast<std::size_t>(index) * 263) % 1513;
    std::vector<std::uint8_t> record(peerlink::RECORD_HEADER_LENGTH + frameBytes);
    peerlink::writeRecordHeader(record.data(), peerlink::RECORD_TYPE_FRAME,
                                static_cast<std::uint16_t>(frameBytes));
    std::uint8_t* frame = record.data() + peerlink::RECORD_HEADER_LENGTH;
    peerlink::writeLe16(frame, static_cast<std::uint16_t>(index));
    for (std::size_t i = 2; i < frameBytes; ++i)
        frame[i] = static_cast<std::uint8_t>(sender[i % sender.size()] + index + i);
    return record;
}

struct Side {
    std::string handle, peer, spell;
    bool connector = false;
    int records = 0;

    EATHER* eather = nullptr;
    std::thread drainer;
    std::atomic<bool> draining{false};
    std::mutex arrivedMutex;
    std::vector<int> arrivedCount;  // per index
    int badRecords = 0;
    std::atomic<int> fullDrops{0};  // records the downstream queue had no room for
    int nextToSend = 0;
    bool wasOpen = false;
    bool created = false;
    bool connectSent = false;
    int queryWait = 0;

    void drain()
    {
        std::vector<std::uint8_t> slot(PW_PACKETQUE::SLOT_SIZE);
        while (draining) {
            if (!eather->downstreamQue->deque(slot.data())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::size_t size = peerlink::recordSize(slot.data());
            int index = peerlink::readLe16(slot.data() + peerlink::RECORD_HEADER_LENGTH);
            std::lock_guard<std::mutex> lock(arrivedMutex);
            if (index >= records || numberedRecord(peer, index) !=
                                        std::vector<std::uint8_t>(slot.begin(), slot.begin() + size))
                ++badRecords;
            else
                ++arrivedCount[index];
        }
    }

    // What went wrong, for the test's output.
    void report()
    {
        std::lock_guard<std::mutex> lock(arrivedMutex);
        int missing = 0, repeated = 0, firstMissing = -1;
        for (int i = 0; i < records; ++i) {
            if (arrivedCount[i] == 0 && missing++ == 0)
                firstMissing = i;
            if (arrivedCount[i] > 1)
                ++repeated;
        }
        std::fprintf(stderr,
                     "%s: %d of %d records missing (first %d), %d repeated, %d broken; "
                     "%d dropped on a full queue; sent %d, sendReady %d, upstream head %d\n",
                     handle.c_str(), missing, records, firstMissing, repeated, badRecords,
                     fullDrops.load(), nextToSend, PW_A2AMODEL::instance().sendReady,
                     static_cast<int>(eather->upstreamQue->headSize()));
    }

    // Every record arrived once and intact, except those the downstream queue
    // had no room for (dropped with the "Full" line, as the link does when the
    // LAN side falls behind).
    bool allArrived()
    {
        std::lock_guard<std::mutex> lock(arrivedMutex);
        int arrived = 0;
        for (int count : arrivedCount) {
            if (count > 1)
                return false;
            arrived += count;
        }
        // A few may go that way while the drain thread waits for a core; not most.
        return badRecords == 0 && arrived + fullDrops == records && fullDrops <= records / 2;
    }

    // One step of the side's script, every 10 ms.
    void step()
    {
        PW_SKYPEMODEL& skype = PW_SKYPEMODEL::instance();
        PW_A2AMODEL& model = PW_A2AMODEL::instance();
        if (model.linkState == 0) {
            if (PW_SKYPECOM::instance().attachStatus() != ATTACH_SUCCESS || skype.contactCount == 0 ||
                created)
                return;
            for (int i = 0; i < skype.contactCount; ++i)
                if (peer == skype.contacts[i].name)
                    skype.selectedDestination = i;
            skype.ipLocked = 1;
            created = true;
            model.createApplication("CVN000", spell.c_str());
            return;
        }
        if (model.linkState == 1 && wasOpen) {
            draining = false;
            drainer.join();
            bool complete = allArrived();
            report();
            QApplication::exit(complete ? 0 : 1);
            return;
        }
        if (model.linkState == 1 && connector && !connectSent) {
            if (skype.contacts[skype.selectedDestination].connectable == 1) {
                model.connectStream(peer.c_str());
                connectSent = true;
            } else if (queryWait++ % 20 == 0) {
                model.queryConnectable();
            }
            return;
        }
        if (model.linkState != 2)
            return;
        if (!wasOpen) {
            wasOpen = true;
            std::printf("OPEN\n");
            std::fflush(stdout);
        }
        // Like the receive thread: a burst only while the queue has room. Small
        // bursts keep the batches small, so the peer's downstream queue, which
        // takes records only below 50, rarely turns any away.
        for (int burst = 0; burst < 8 && nextToSend < records && eather->upstreamQue->hasRoom();
             ++burst) {
            std::vector<std::uint8_t> record = numberedRecord(handle, nextToSend);
            if (!eather->upstreamQue->enque(record.data(), record.size()))
                break;
            ++nextToSend;
        }
        static bool reported = false;
        if (!reported && allArrived()) {
            reported = true;
            std::printf("RECEIVED\n");
            std::fflush(stdout);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s HANDLE PEER SPELL connect|wait RECORDS\n", argv[0]);
        return 2;
    }
    // The bridge object lists adapters: only those of a namespace of our own.
    unshare(CLONE_NEWNET);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Side side;
    side.handle = argv[1];
    side.peer = argv[2];
    side.spell = argv[3];
    side.connector = std::strcmp(argv[4], "connect") == 0;
    side.records = std::atoi(argv[5]);
    side.arrivedCount.assign(side.records, 0);
    side.eather = new EATHER;

    // PEER_SIDE_TRACE=DIR keeps each side's debug console in DIR/HANDLE.log.
    static FILE* trace = nullptr;
    if (const char* dir = std::getenv("PEER_SIDE_TRACE"))
        trace = std::fopen((std::string(dir) + "/" + side.handle + ".log").c_str(), "w");
    platform::setDebugLogSink([&side](std::string_view line) {
        if (line.find("eatherSendQue Full") != std::string_view::npos)
            ++side.fullDrops;
        if (trace)
            std::fprintf(trace, "%.*s", static_cast<int>(std::min<std::size_t>(line.size(), 160)),
                         line.data());
    });
    PW_SKYPEMODEL::instance();
    PW_A2AMODEL& model = PW_A2AMODEL::instance();
    model.setBridgeForTests(
        [&side, &model] {
            side.draining = true;
            side.drainer = std::thread([&side] { side.drain(); });
            model.setEatherObject(side.eather);
        },
        [&side, &model] { model.resetEatherObject(); });

    QWidget window;
    PW_SKYPECOM::instance().init(&window);

    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&side] { side.step(); });
    script.start(10);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input, &model] {
        char line[64] = {};
        if (read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            input.setEnabled(false);
            return;
        }
        if (std::strncmp(line, "close", 5) == 0)
            model.disconnectStream();
    });
    return app.exec();
}
