#include "widgets/button_listener.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "widgets/button.h"

namespace {

// The registry lives for the whole process and has no removal: listeners
// registered by one test stay, so all of them write into one log that every
// test clears first.
std::vector<std::string> seen;

struct Recorder : PW_BUTTON_LISTENER {
    explicit Recorder(const char* name) : name(name) {}
    void onButton(int code) override { seen.push_back(name + std::string(":") + std::to_string(code)); }
    const char* name;
};

TEST(ButtonListenerRegistry, EveryListenerSeesEveryCodeInRegistrationOrder)
{
    static Recorder first("first"), second("second"), third("third");
    ButtonListenerRegistry::registerListener(&first);
    ButtonListenerRegistry::registerListener(&second);
    ButtonListenerRegistry::registerListener(&third);

    seen.clear();
    ButtonListenerRegistry::dispatchButton(ID_SPELL);
    EXPECT_EQ(seen, (std::vector<std::string>{"first:6", "second:6", "third:6"}));

    // The event code is the low 16 bits of the control id.
    seen.clear();
    ButtonListenerRegistry::dispatchButton(0x10000 | ID_NIC);
    EXPECT_EQ(seen, (std::vector<std::string>{"first:5", "second:5", "third:5"}));
}

TEST(ButtonListenerRegistry, ListenerRegisteredDuringDispatchIsReachedAtOnce)
{
    static Recorder late("late");
    struct Registering : PW_BUTTON_LISTENER {
        void onButton(int) override
        {
            if (!done)
                ButtonListenerRegistry::registerListener(&late);
            done = true;
        }
        bool done = false;
    };
    static Registering registering;
    ButtonListenerRegistry::registerListener(&registering);
    seen.clear();
    ButtonListenerRegistry::dispatchButton(ID_OPTION);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "late:4");
}

TEST(PwButton, ClickReachesListenersWithItsIdAndKeepsItAfterSetText)
{
    static Recorder recorder("button");
    ButtonListenerRegistry::registerListener(&recorder);

    QWidget parent;
    PW_BUTTON connect(&parent, 10, 50, 50, 20, ID_CONNECT, "接続");
    connect.setText("切断");
    EXPECT_EQ(connect.text(), QStringLiteral("切断"));
    seen.clear();
    connect.click();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "button:2");

    // A disabled button produces no click.
    seen.clear();
    connect.setEnabled(false);
    connect.click();
    EXPECT_TRUE(seen.empty());
}

}  // namespace
