#pragma once
#include <cstdint>
#include <mutex>

// The TCP sequence adjust table: for each FTP control connection whose text the
// downstream rewrite changed in length, the accumulated change, so that later
// segments of that direction are shifted by it and the acknowledgements coming
// back are shifted back. 100 entries keyed by port pair only; one mutex; shared
// by the send thread (lookups, updates), the receive thread (lookups, ageing)
// and the GUI thread (clearAll while no pump runs).
//
// Ports are the port numbers of a frame from the peer. Besides the change after
// the last rewritten segment, each entry remembers that segment's sequence
// number (as the peer sent it) and the change before it, so a retransmission of
// the rewritten segment, and acknowledgements that do not reach past it, are
// shifted by the change that was in force for them.
class ADJUST_CACHE {
public:
    static constexpr int ENTRY_COUNT = 100;
    static constexpr std::uint32_t AGE_LIMIT_MS = 18'000'000;  // 5 hours

    ADJUST_CACHE();

    // The shift for a segment from the peer with sequence number `sequence` (as
    // the peer sent it); 0 without an entry.
    std::int32_t getAdjustSEQ(std::uint16_t destinationPort, std::uint16_t sourcePort,
                              std::uint32_t sequence);
    // The shift back for a captured segment of the reverse direction with
    // acknowledgement number `acknowledgement`; 0 without an entry.
    std::int32_t getAdjustACK(std::uint16_t sourcePort, std::uint16_t destinationPort,
                              std::uint32_t acknowledgement);
    // Adds `change` for the connection after the segment with `sequence` (as the
    // peer sent it); a repeat of the same segment is not counted twice.
    void setAdjust(std::uint16_t destinationPort, std::uint16_t sourcePort,
                   std::uint32_t sequence, std::int32_t change);
    // Frees entries unused for 5 hours, or all when the tick counter wrapped.
    void ageEntries();
    void clearAll();

private:
    struct Entry {
        std::uint16_t sourcePort;
        std::uint16_t destinationPort;
        std::uint32_t sequence;      // the last rewritten segment, as sent by the peer
        std::int32_t adjustBefore;   // in force up to and including that segment
        std::int32_t adjust;         // in force after it
        std::uint32_t inUse;
        std::uint32_t lastUsed;
    };

    Entry* find(std::uint16_t sourcePort, std::uint16_t destinationPort);

    std::mutex mutex;
    Entry entries[ENTRY_COUNT] = {};
    std::uint32_t lastTouched;
};
