// Arbitrary messenger texts through the classification, and every argument a
// listener receives through the word splitter with small buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/debug_log.h"
#include "skypelink/classify.h"
#include "skypelink/next_token.h"
#include "skypelink/skype_com_user.h"

namespace {

void splitAll(const char* text)
{
    static const char delimiters[] = {'\0', ':', '=', ',', ')', ' '};
    for (char delimiter : delimiters) {
        char word[8];
        int guard = 0;
        for (const char* p = text; p && guard < 4096; ++guard)
            p = nextToken(p, word, sizeof word, delimiter);
    }
}

class Splitter : public PW_SKYPECOMUSER {
public:
    void onCurrentUserHandle(const char* text) override { splitAll(text); }
    void onUserStatus(const char* text) override { splitAll(text); }
    void onUsers(const char* text) override { splitAll(text); }
    void onUser(const char* text) override { splitAll(text); }
    void onApplication(const char* text) override { splitAll(text); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::setDebugLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Splitter splitter;
    static PW_SKYPECOMUSER* listeners[SKYPECOM_MAX_LISTENERS] = {&splitter};
    // As delivered, whether or not the text ends inside its byte count.
    classifyMessage(reinterpret_cast<const char*>(data), size, listeners);
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    splitAll(text.data());
    return 0;
}
