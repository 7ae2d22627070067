/*
 * Checks a StreamCipher that pairs two ends by swapping public keys and then headers, and after
 * that seals records on one side and opens them on the other. `Ends` does the whole handshake in
 * its required order: start both sides, then each takes the other's header. `expectFailureFrom`
 * checks that once one record fails to open, no later record opens either. The tests cover round
 * trips in both directions, changed, reordered, replayed or foreign records, bad keys and headers,
 * a header taken twice, and calls made before the handshake is done.
 */
#include "messenger/xmpp/stream_cipher.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace messenger::xmpp {
namespace {

// Both ends of one stream, keys exchanged and headers taken.
struct Ends {
    StreamCipher opener;
    StreamCipher accepter;

    Ends()
    {
        // The two ends must pass opposite initiator flags; the "both sides initiators" case below
        // shows that matching flags leave no record openable.
        EXPECT_TRUE(opener.start(accepter.publicKey(), true));
        EXPECT_TRUE(accepter.start(opener.publicKey(), false));
        // Headers are exchanged only after both `start` calls, since `header()` is empty before a
        // side has started.
        EXPECT_TRUE(opener.takeHeader(accepter.header()));
        EXPECT_TRUE(accepter.takeHeader(opener.header()));
    }
};

// Opens `records` in turn; every one from `firstBad` on must fail, and then a
// record sealed properly afterwards too.
void expectFailureFrom(StreamCipher& sender, StreamCipher& receiver, const std::vector<Bytes>& records,
                       const std::vector<Bytes>& plain, size_t firstBad)
{
    for (size_t i = 0; i < records.size(); ++i) {
        const auto opened = receiver.open(records[i]);
        // Records before `firstBad` must open to their own plaintext; the ASSERT leaves the helper
        // at the first one that does not.
        if (i < firstBad) {
            ASSERT_TRUE(opened) << "record " << i;
            EXPECT_EQ(*opened, plain[i]);
        } else {
            EXPECT_FALSE(opened) << "record " << i << " opened";
        }
    }
    // "later" is the sender's next record in its own sequence, so it fails only because the
    // receiver stays broken after the first failure.
    EXPECT_FALSE(receiver.open(sender.seal("later"))) << "a record after the failure opened";
}

TEST(StreamCipher, RecordsRoundTripBothWays)
{
    Ends ends;
    // Each cipher makes its own 32-byte key, so two instances never share one.
    EXPECT_EQ(ends.opener.publicKey().size(), 32u);
    EXPECT_NE(ends.opener.publicKey(), ends.accepter.publicKey());
    // The cases are an empty record, a 64 KiB record and one holding NULs; the (pointer, length)
    // constructor keeps the "\0", which a plain literal would cut off.
    const std::vector<Bytes> records = {"hello", "", std::string(65536, '\xab'), std::string("\0\1\2", 3)};
    for (const Bytes& plain : records) {
        const Bytes there = ends.opener.seal(plain);
        if (!plain.empty()) {
            // Skipped for the empty record, because find("") always returns 0.
            EXPECT_EQ(there.find(plain), std::string::npos) << "the plaintext shows in the record";
        }
        EXPECT_EQ(ends.accepter.open(there), plain);
        // A reply sealed by the accepter is opened between the opener's own records, which checks
        // that the two directions keep separate state.
        EXPECT_EQ(ends.opener.open(ends.accepter.seal(plain + "back")), plain + "back");
    }
    // The same plaintext never seals to the same bytes twice.
    EXPECT_NE(ends.opener.seal("same"), ends.opener.seal("same"));
}

TEST(StreamCipher, ChangedRecordsFailAndSoDoesEverythingAfter)
{
    const std::vector<Bytes> plain = {"first record", "second record", "third record"};
    using Change = std::function<std::vector<Bytes>(std::vector<Bytes>)>;
    // Builds a change that XORs bit 0x04 of one byte of record `record`, with the byte's index
    // chosen by `at` from that record.
    auto flip = [](size_t record, std::function<size_t(const Bytes&)> at) -> Change {
        return [=](std::vector<Bytes> r) {
            r[record][at(r[record])] ^= 0x04;
            return r;
        };
    };
    const struct {
        const char* name;
        Change change;
        size_t firstBad;
    } cases[] = {
        {"bit flipped in the record's header", flip(1, [](const Bytes&) { return 0; }), 1},
        {"bit flipped in the body", flip(1, [](const Bytes& r) { return r.size() / 2; }), 1},
        {"bit flipped in the tag", flip(1, [](const Bytes& r) { return r.size() - 1; }), 1},
        {"last byte cut off", [](std::vector<Bytes> r) { r[1].pop_back(); return r; }, 1},
        {"shorter than a tag", [](std::vector<Bytes> r) { r[1].resize(5); return r; }, 1},
        {"empty record", [](std::vector<Bytes> r) { r[0].clear(); return r; }, 0},
        {"record repeated", [](std::vector<Bytes> r) { return std::vector<Bytes>{r[0], r[0], r[1]}; }, 1},
        {"records swapped", [](std::vector<Bytes> r) { return std::vector<Bytes>{r[1], r[0], r[2]}; }, 0},
        {"record dropped", [](std::vector<Bytes> r) { return std::vector<Bytes>{r[0], r[2]}; }, 1},
        {"record of another stream",
         [&](std::vector<Bytes> r) {
             // A second pair has its own keys, so the record fails at index 1 even though its
             // plaintext and position are right.
             Ends other;
             r[1] = other.opener.seal(plain[1]);
             return r;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh ends and freshly sealed records, so a failure in one case does not
        // carry into the next.
        Ends ends;
        std::vector<Bytes> sealed;
        for (const Bytes& p : plain)
            sealed.push_back(ends.opener.seal(p));
        // For example, "records swapped" sends r[1] first, so index 0 already fails; "record
        // dropped" opens r[0], then r[2] fails at index 1.
        expectFailureFrom(ends.opener, ends.accepter, c.change(sealed), plain, c.firstBad);
    }
}

TEST(StreamCipher, WrongKeysOrHeadersNeverOpen)
{
    const std::string zeros(32, '\0');  // a key of low order: no shared secret
    const struct {
        const char* name;
        std::function<std::string(const StreamCipher& opener)> keyForAccepter;
        bool accepterIsInitiator;
        std::function<Bytes(const StreamCipher& opener)> headerForAccepter;
        // A true value here means the accepter's `start` must return false; `headerFails` likewise
        // means `takeHeader` must return false.
        bool startFails;
        bool headerFails;
    } cases[] = {
        {"key one byte short", [](auto& o) { return o.publicKey().substr(1); }, false,
         [](auto& o) { return o.header(); }, true, false},
        {"key one byte long", [](auto& o) { return o.publicKey() + "x"; }, false,
         [](auto& o) { return o.header(); }, true, false},
        {"no key", [](auto&) { return std::string(); }, false, [](auto& o) { return o.header(); }, true, false},
        {"key of low order", [&](auto&) { return zeros; }, false, [](auto& o) { return o.header(); }, true, false},
        {"someone else's key", [](auto&) { return StreamCipher().publicKey(); }, false,
         [](auto& o) { return o.header(); }, false, false},
        {"both sides initiators", [](auto& o) { return o.publicKey(); }, true, [](auto& o) { return o.header(); },
         false, false},
        {"header one byte short", [](auto& o) { return o.publicKey(); }, false,
         [](auto& o) { return o.header().substr(1); }, false, true},
        {"no header", [](auto& o) { return o.publicKey(); }, false, [](auto&) { return Bytes(); }, false, true},
        {"header of another stream", [](auto& o) { return o.publicKey(); }, false,
         [](auto&) { return Ends().opener.header(); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCipher opener;
        StreamCipher accepter;
        // Only the accepter's inputs vary; the opener always starts properly with the accepter's
        // real key.
        ASSERT_TRUE(opener.start(accepter.publicKey(), true));
        ASSERT_EQ(accepter.start(c.keyForAccepter(opener), c.accepterIsInitiator), !c.startFails);
        if (c.startFails) {
            // A failed start leaves no header, takes no header, opens nothing and cannot be
            // started again.
            EXPECT_TRUE(accepter.header().empty());
            EXPECT_FALSE(accepter.takeHeader(opener.header()));
            EXPECT_FALSE(accepter.open(opener.seal("x")));
            EXPECT_FALSE(accepter.start(opener.publicKey(), false)) << "a failed stream starts again";
            continue;
        }
        ASSERT_EQ(accepter.takeHeader(c.headerForAccepter(opener)), !c.headerFails);
        // Cases that start and take a header without error, such as someone else's key, still open
        // no record at all, so `firstBad` is 0.
        expectFailureFrom(opener, accepter, {opener.seal("one"), opener.seal("two")}, {"one", "two"}, 0);
    }
}

TEST(StreamCipher, HeaderIsTakenOnce)
{
    // A second header would let recorded records be played again.
    Ends ends;
    const Bytes first = ends.opener.seal("first");
    EXPECT_EQ(ends.accepter.open(first), "first");
    // The first record has already been opened, so a second header is refused.
    EXPECT_FALSE(ends.accepter.takeHeader(ends.opener.header()));
    // Replaying the record that was already opened fails as well.
    EXPECT_FALSE(ends.accepter.open(first));
}

TEST(StreamCipher, NothingOpensBeforeTheHeader)
{
    StreamCipher opener;
    StreamCipher accepter;
    EXPECT_TRUE(opener.header().empty()) << "a header before the key exchange";
    // Before `start`, `seal` returns an empty result rather than a record.
    EXPECT_TRUE(opener.seal("too early").empty());
    ASSERT_TRUE(opener.start(accepter.publicKey(), true));
    ASSERT_TRUE(accepter.start(opener.publicKey(), false));
    const Bytes record = opener.seal("early");
    // The accepter has not yet taken the opener's header, so even a record sealed after both
    // starts fails.
    EXPECT_FALSE(accepter.open(record));
    EXPECT_FALSE(opener.start(accepter.publicKey(), true)) << "started twice";
}

}  // namespace
}  // namespace messenger::xmpp
