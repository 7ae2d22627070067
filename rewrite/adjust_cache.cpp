#include "rewrite/adjust_cache.h"

#include "platform/debug_log.h"
#include "platform/tick_count.h"

namespace {

// Serial-number order of TCP sequence numbers (RFC 1982): true when `a` comes
// after `b` in the 32-bit circle.
bool after(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) > 0;
}

}  // namespace

ADJUST_CACHE::ADJUST_CACHE() : lastTouched(platform::tickCount()) {}

ADJUST_CACHE::Entry* ADJUST_CACHE::find(std::uint16_t sourcePort, std::uint16_t destinationPort)
{
    for (Entry& entry : entries) {
        if (entry.inUse == 1 && entry.sourcePort == sourcePort &&
            entry.destinationPort == destinationPort)
            return &entry;
    }
    return nullptr;
}

std::int32_t ADJUST_CACHE::getAdjustSEQ(std::uint16_t destinationPort, std::uint16_t sourcePort,
                                        std::uint32_t sequence)
{
    std::lock_guard lock(mutex);
    Entry* entry = find(sourcePort, destinationPort);
    if (!entry)
        return 0;
    entry->lastUsed = lastTouched = platform::tickCount();
    std::int32_t adjust = after(sequence, entry->sequence) ? entry->adjust : entry->adjustBefore;
    platform::debugLog("getAdjustSEQ:adjust=%d\n", adjust);
    return adjust;
}

std::int32_t ADJUST_CACHE::getAdjustACK(std::uint16_t sourcePort, std::uint16_t destinationPort,
                                        std::uint32_t acknowledgement)
{
    std::lock_guard lock(mutex);
    // The captured frame goes the other way: its source is the entry's destination.
    Entry* entry = find(destinationPort, sourcePort);
    if (!entry)
        return 0;
    entry->lastUsed = lastTouched = platform::tickCount();
    // Acknowledgements count in the shifted numbers; one that reaches past the
    // start of the rewritten segment acknowledges (part of) its new text.
    std::int32_t adjust = after(acknowledgement - static_cast<std::uint32_t>(entry->adjustBefore),
                                entry->sequence)
                              ? entry->adjust
                              : entry->adjustBefore;
    platform::debugLog("getAdjustACK adjust=%d\n", adjust);
    return adjust;
}

void ADJUST_CACHE::setAdjust(std::uint16_t destinationPort, std::uint16_t sourcePort,
                             std::uint32_t sequence, std::int32_t change)
{
    std::lock_guard lock(mutex);
    if (Entry* entry = find(sourcePort, destinationPort)) {
        // A retransmission of a segment already counted is not counted again.
        if (!after(sequence, entry->sequence)) {
            platform::debugLog("SAME SEQ NO. UPDATE SKIP!\n");
        } else {
            entry->sequence = sequence;
            entry->adjustBefore = entry->adjust;
            entry->adjust += change;
            entry->lastUsed = lastTouched = platform::tickCount();
        }
        platform::debugLog("Entry new adjust=%d\n", entry->adjust);
        return;
    }
    for (Entry& entry : entries) {
        if (entry.inUse != 0)
            continue;
        std::uint32_t now = platform::tickCount();
        entry = Entry{sourcePort, destinationPort, sequence, 0, change, 1, now};
        lastTouched = now;
        platform::debugLog("Make NEW ENTRY  adjust=%d\n", change);
        return;
    }
}

void ADJUST_CACHE::ageEntries()
{
    std::lock_guard lock(mutex);
    std::uint32_t now = platform::tickCount();
    if (now < lastTouched) {
        for (Entry& entry : entries)
            entry = Entry{};
        // The table was cleared because the counter wrapped; start from its new value.
        lastTouched = now;
        platform::debugLog("★★ALL CASH CLEAR★★\n");
        return;
    }
    lastTouched = now;
    for (Entry& entry : entries) {
        if (entry.inUse == 1 && now - entry.lastUsed >= AGE_LIMIT_MS) {
            platform::debugLog("▲▲▲▲▲CASH CLEAR dport=%d, sport=%d▲▲▲▲▲\n",
                               entry.destinationPort, entry.sourcePort);
            entry = Entry{};
        }
    }
}

void ADJUST_CACHE::clearAll()
{
    std::lock_guard lock(mutex);
    for (Entry& entry : entries)
        entry = Entry{};
}
