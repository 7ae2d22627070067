#pragma once
// End-to-end encryption of one stream (libsodium). Each side makes a key
// pair for the stream and sends its public key in the session negotiation;
// from the two keys each side derives one key per direction (X25519 key
// exchange), and every record is sealed with an authenticated stream cipher
// (XChaCha20-Poly1305 secretstream), so a record changed, dropped, repeated
// or moved on the way fails to open. The first sealed bytes of each direction
// are the cipher's header.
#include "messenger/network.h"

#include <memory>
#include <optional>
#include <string>

namespace messenger::xmpp {

class StreamCipher {
public:
    StreamCipher();  // a fresh key pair
    ~StreamCipher();  // wipes the keys

    // The own public key, to send to the far side.
    const std::string& publicKey() const;
    // Derives the keys from the far side's public key; `initiator` is true
    // on the side that opened the stream. False for a malformed key.
    bool start(const std::string& peerPublicKey, bool initiator);
    // The header that must reach the far side before the first record.
    Bytes header() const;
    // Takes the far side's header; false when it is malformed.
    bool takeHeader(const Bytes& header);

    // Seals one plaintext record.
    Bytes seal(const Bytes& plain);
    // Opens one sealed record; nothing when it fails authentication (the
    // stream must end then: every later record fails too).
    std::optional<Bytes> open(const Bytes& sealed);

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

}  // namespace messenger::xmpp
