#include "messenger/xmpp/stream_cipher.h"

#include <sodium.h>

#include <stdexcept>

namespace messenger::xmpp {

namespace {

using Secretstream = crypto_secretstream_xchacha20poly1305_state;

void initialiseSodium()
{
    // sodium_init is safe to call again, but once is enough; a failure means
    // no safe random source, and no stream may be sealed then.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}

const unsigned char* bytesOf(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

}  // namespace

struct StreamCipher::Keys {
    // Everything secret in one plain block, so that one call wipes it.
    struct Secrets {
        unsigned char secretKey[crypto_kx_SECRETKEYBYTES];
        unsigned char receiveKey[crypto_kx_SESSIONKEYBYTES];
        Secretstream push;
        Secretstream pull;
    } secrets;

    // Failed: the key exchange failed, nothing can be sealed or opened.
    enum class Stage { Fresh, Started, Open, Failed };
    Stage stage = Stage::Fresh;
    bool receiveBroken = false;  // a record failed to open
    std::string publicKey = std::string(crypto_kx_PUBLICKEYBYTES, '\0');
    Bytes header;

    ~Keys() { sodium_memzero(&secrets, sizeof secrets); }
};

StreamCipher::StreamCipher()
    : keys_(std::make_unique<Keys>())
{
    initialiseSodium();
    crypto_kx_keypair(bytesOf(keys_->publicKey), keys_->secrets.secretKey);
}

StreamCipher::~StreamCipher() = default;

const std::string& StreamCipher::publicKey() const
{
    return keys_->publicKey;
}

bool StreamCipher::start(const std::string& peerPublicKey, bool initiator)
{
    Keys& keys = *keys_;
    if (keys.stage != Keys::Stage::Fresh)
        return false;
    unsigned char sendKey[crypto_kx_SESSIONKEYBYTES];
    // The initiator plays the key exchange's client, so that its sending key
    // is the other side's receiving key. Fails for a key of low order.
    const int derived = peerPublicKey.size() != crypto_kx_PUBLICKEYBYTES ? -1
        : initiator ? crypto_kx_client_session_keys(keys.secrets.receiveKey, sendKey, bytesOf(keys.publicKey),
                                                    keys.secrets.secretKey, bytesOf(peerPublicKey))
                    : crypto_kx_server_session_keys(keys.secrets.receiveKey, sendKey, bytesOf(keys.publicKey),
                                                    keys.secrets.secretKey, bytesOf(peerPublicKey));
    // The secret key has done its work either way: one exchange per stream.
    sodium_memzero(keys.secrets.secretKey, sizeof keys.secrets.secretKey);
    if (derived != 0) {
        sodium_memzero(&keys.secrets, sizeof keys.secrets);
        keys.stage = Keys::Stage::Failed;
        return false;
    }
    keys.header.assign(crypto_secretstream_xchacha20poly1305_HEADERBYTES, '\0');
    crypto_secretstream_xchacha20poly1305_init_push(&keys.secrets.push, bytesOf(keys.header), sendKey);
    sodium_memzero(sendKey, sizeof sendKey);
    keys.stage = Keys::Stage::Started;
    return true;
}

Bytes StreamCipher::header() const
{
    return keys_->header;
}

bool StreamCipher::takeHeader(const Bytes& header)
{
    Keys& keys = *keys_;
    // Only once: a second header would start the far side's records over, and
    // recorded ones could then be played again.
    if (keys.stage != Keys::Stage::Started || header.size() != crypto_secretstream_xchacha20poly1305_HEADERBYTES)
        return false;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&keys.secrets.pull, bytesOf(header),
                                                        keys.secrets.receiveKey) != 0)
        return false;
    sodium_memzero(keys.secrets.receiveKey, sizeof keys.secrets.receiveKey);
    keys.stage = Keys::Stage::Open;
    return true;
}

Bytes StreamCipher::seal(const Bytes& plain)
{
    Keys& keys = *keys_;
    if (keys.stage != Keys::Stage::Started && keys.stage != Keys::Stage::Open)
        return {};
    Bytes sealed(plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
    crypto_secretstream_xchacha20poly1305_push(&keys.secrets.push, bytesOf(sealed), nullptr, bytesOf(plain),
                                               plain.size(), nullptr, 0,
                                               crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    return sealed;
}

std::optional<Bytes> StreamCipher::open(const Bytes& sealed)
{
    Keys& keys = *keys_;
    if (keys.stage != Keys::Stage::Open || keys.receiveBroken)
        return std::nullopt;
    Bytes plain;
    unsigned char tag = 0;
    bool opened = sealed.size() >= crypto_secretstream_xchacha20poly1305_ABYTES;
    if (opened) {
        plain.resize(sealed.size() - crypto_secretstream_xchacha20poly1305_ABYTES);
        opened = crypto_secretstream_xchacha20poly1305_pull(&keys.secrets.pull, bytesOf(plain), nullptr, &tag,
                                                            bytesOf(sealed), sealed.size(), nullptr, 0) == 0
            && tag == crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    }
    if (!opened) {
        // The stream is broken for good: nothing after this record opens.
        sodium_memzero(&keys.secrets.pull, sizeof keys.secrets.pull);
        keys.receiveBroken = true;
        return std::nullopt;
    }
    return plain;
}

}  // namespace messenger::xmpp
