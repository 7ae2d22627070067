#include "widgets/message_panel.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One step of a sequence: an operation on the panel, then the text that must
// be on display. 'W' showWarning, 'N' showNotice, 'S' setStatus, 'T' one tick.
struct Step {
    char op;
    const char* text;      // argument of W, N and S
    const char* expected;  // shown after the step
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Four ticks of a warning, ten of a notice; the status shows when both are out.
const Sequence kSequences[] = {
    {"nothing shows before the first status",
     {{'T', "", ""}, {'S', "status", "status"}, {'T', "", "status"}}},
    {"warning lasts four ticks, then the status",
     {{'S', "status", "status"}, {'W', "A", "A"}, {'T', "", "A"}, {'T', "", "A"}, {'T', "", "A"},
      {'T', "", "status"}}},
    {"warning hides a notice given right after it; the notice keeps its last six ticks",
     {{'S', "status", "status"}, {'W', "A", "A"}, {'N', "B", "A"}, {'T', "", "A"}, {'T', "", "A"},
      {'T', "", "A"}, {'T', "", "B"}, {'T', "", "B"}, {'T', "", "B"}, {'T', "", "B"}, {'T', "", "B"},
      {'T', "", "B"}, {'T', "", "status"}}},
    {"warning during a notice, then the notice's last three ticks",
     {{'S', "status", "status"}, {'N', "B", "B"}, {'T', "", "B"}, {'T', "", "B"}, {'T', "", "B"},
      {'W', "A", "A"}, {'T', "", "A"}, {'T', "", "A"}, {'T', "", "A"}, {'T', "", "B"}, {'T', "", "B"},
      {'T', "", "B"}, {'T', "", "status"}}},
    {"a status set under a warning waits for it to expire",
     {{'S', "old", "old"}, {'W', "A", "A"}, {'S', "new", "A"}, {'T', "", "A"}, {'T', "", "A"},
      {'T', "", "A"}, {'T', "", "new"}}},
    {"a second warning restarts the count and replaces the text",
     {{'S', "status", "status"}, {'W', "A", "A"}, {'T', "", "A"}, {'T', "", "A"}, {'W', "C", "C"},
      {'T', "", "C"}, {'T', "", "C"}, {'T', "", "C"}, {'T', "", "status"}}},
    {"a second notice restarts the count",
     {{'S', "s", "s"}, {'N', "B", "B"}, {'T', "", "B"}, {'T', "", "B"}, {'N', "D", "D"}, {'T', "", "D"},
      {'T', "", "D"}, {'T', "", "D"}, {'T', "", "D"}, {'T', "", "D"}, {'T', "", "D"}, {'T', "", "D"},
      {'T', "", "D"}, {'T', "", "D"}, {'T', "", "s"}}},
    {"an expired warning stays expired on later ticks",
     {{'S', "s", "s"}, {'W', "A", "A"}, {'T', "", "A"}, {'T', "", "A"}, {'T', "", "A"}, {'T', "", "s"},
      {'T', "", "s"}, {'S', "t", "t"}, {'T', "", "t"}}},
};

TEST(MessagePanel, TickArbitration)
{
    for (const Sequence& sequence : kSequences) {
        QWidget parent;
        PW_MESSAGEPANEL panel(&parent, 10, 80, 800);
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            switch (step.op) {
            case 'W': panel.showWarning(step.text); break;
            case 'N': panel.showNotice(step.text); break;
            case 'S': panel.setStatus(step.text); break;
            default: panel.onTick(); break;
            }
            EXPECT_EQ(panel.shownText(), step.expected) << sequence.name << ", step " << i;
        }
    }
}

TEST(MessagePanel, LongTextIsCutAtACharacterBoundary)
{
    QWidget parent;
    PW_MESSAGEPANEL panel(&parent, 10, 80, 800);
    // 30 kanji are 60 bytes: one too many for the 59-byte text.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "字";
    panel.showWarning(text.c_str());
    EXPECT_EQ(panel.shownText(), text.substr(0, 29 * 3));
}

}  // namespace
