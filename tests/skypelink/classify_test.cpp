/*
 * Tests classifyMessage. It receives text with a byte count that must include a terminating NUL,
 * plus a fixed array of listener pointers. By the leading word, it calls one hook on every
 * non-null listener, in index order. Application words pass the whole text; the other words pass
 * what follows the word and its space. Some words are ignored without a log. Unknown or wrongly
 * cased words log one fixed line instead. Recorder turns each call into an "operation:argument"
 * string so rows can be compared directly.
 */
#include "skypelink/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skypelink/skype_com_user.h"
#include "tests/support/log_capture.h"

namespace {

// Writes down every call as "operation:argument".
class Recorder : public PW_SKYPECOMUSER {
public:
    void onCurrentUserHandle(const char* text) override { calls.push_back(std::string("handle:") + text); }
    void onUserStatus(const char* text) override { calls.push_back(std::string("userstatus:") + text); }
    void onUsers(const char* text) override { calls.push_back(std::string("users:") + text); }
    void onUser(const char* text) override { calls.push_back(std::string("user:") + text); }
    void onApplication(const char* text) override { calls.push_back(std::string("application:") + text); }
    std::vector<std::string> calls;
};

class Classify : public testing::Test {
protected:
    // Classifies `text` with its terminating NUL, as the link delivers it.
    void classify(const std::string& text) { classifyMessage(text.c_str(), text.size() + 1, listeners); }

    Recorder first, second;
    // Every slot starts null, and tests fill only the indexes they need.
    PW_SKYPECOMUSER* listeners[SKYPECOM_MAX_LISTENERS] = {};
};

struct Case {
    const char* text;
    const char* call;  // what each listener sees; empty: nothing
    // The exact captured log text; empty means no log at all.
    const char* log;
};

TEST_F(Classify, RowsInOrder)
{
    // Matching is case-sensitive and by whole word: lower-case text and a cut-off "CREAT" are
    // refused, while "CREATED" reaches the application hook.
    const Case cases[] = {
        {"CREATE APPLICATION CVN000abcdef", "application:CREATE APPLICATION CVN000abcdef", ""},
        {"CREATED", "application:CREATED", ""},
        {"DELETE APPLICATION x", "application:DELETE APPLICATION x", ""},
        {"ALTER APPLICATION x WRITE a:1", "application:ALTER APPLICATION x WRITE a:1", ""},
        {"APPLICATION x STREAMS a:1", "application:APPLICATION x STREAMS a:1", ""},
        {"CONNSTATUS ONLINE", "", ""},
        {"CURRENTUSERHANDLE alice@example.org", "handle:alice@example.org", ""},
        {"USERSTATUS AWAY", "userstatus:AWAY", ""},
        {"USERS bob, carol", "users:bob, carol", ""},
        {"USER bob ONLINESTATUS ONLINE", "user:bob ONLINESTATUS ONLINE", ""},
        {"CALL 12 STATUS RINGING", "", ""},
        {"ERROR 68 Access denied", "", "未サポートの書式\n"},
        {"create application", "", "未サポートの書式\n"},
        // The word alone: an empty argument, nothing read past the text.
        {"CURRENTUSERHANDLE", "handle:", ""},
        {"USER", "user:", ""},
        {"CREAT", "", "未サポートの書式\n"},
    };
    listeners[0] = &first;
    // Two slots far apart must both get each call, so the scan reaches at least index 29.
    listeners[29] = &second;
    for (const Case& c : cases) {
        first.calls.clear();
        second.calls.clear();
        // A fresh capture per row keeps one row's log out of the next row's comparison.
        LogCapture log;
        classify(c.text);
        std::vector<std::string> expected;
        if (*c.call)
            expected.push_back(c.call);
        EXPECT_EQ(first.calls, expected) << c.text;
        EXPECT_EQ(second.calls, expected) << c.text;
        EXPECT_EQ(log.text, c.log) << c.text;
    }
}

TEST_F(Classify, ListenersAreCalledInIndexOrderSkippingEmptyEntries)
{
    std::string order;
    struct Named : PW_SKYPECOMUSER {
        Named(std::string& o, char n) : order(o), name(n) {}
        void onUsers(const char*) override { order += name; }
        std::string& order;
        char name;
    } a(order, 'a'), b(order, 'b'), c(order, 'c');
    // Filled out of order, yet the calls must come in index order 0, 3, 17.
    listeners[3] = &b;
    listeners[0] = &a;
    listeners[17] = &c;
    classify("USERS x");
    EXPECT_EQ(order, "abc");
}

TEST_F(Classify, TextsWithoutTheirEndAreRefused)
{
    listeners[0] = &first;
    const char unterminated[] = {'U', 'S', 'E', 'R', ' ', 'b'};
    LogCapture log;
    classifyMessage(unterminated, sizeof unterminated, listeners);
    // Neither the unterminated array nor a count of 0 reaches a listener. Between the two calls,
    // the captured log holds a single line.
    classifyMessage("USERS x", 0, listeners);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(log.text, "未サポートの書式\n");
    // A NUL before the byte count ends the text there.
    classifyMessage("USER a\0USERS b", 15, listeners);
    EXPECT_EQ(first.calls, std::vector<std::string>{"user:a"});
}

}  // namespace
