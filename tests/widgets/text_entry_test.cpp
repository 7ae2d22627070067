/*
 * Tests of PW_TEXTENTRY. getText returns text that is cut to a code-page limit and held in one
 * buffer shared by all entries. Password style masks only the display. The rectangle is applied
 * only by moveToRect. Disabling an entry keeps its text.
 */
#include "widgets/text_entry.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TextEntry, GetTextSharesOneBufferBetweenEntries)
{
    QWidget parent;
    PW_TEXTENTRY ip(&parent, 430, 50, 150, 22, 10);
    PW_TEXTENTRY spell(&parent, 70, 170, 150, 22, 1001);
    spell.setPasswordStyle();
    EXPECT_STREQ(ip.getText(), "");

    ip.setText("192.168.11.100");
    spell.setText("abracadabra");
    const char* first = ip.getText();
    EXPECT_STREQ(first, "192.168.11.100");
    const char* second = spell.getText();
    // The pointers are equal because the second getText overwrote the text the first one returned,
    // so a caller must copy the result before calling again.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "abracadabra") << "masked on screen, clear through getText";
    EXPECT_EQ(spell.echoMode(), QLineEdit::Password);
}

TEST(TextEntry, GetTextKeepsAt126BytesWithoutSplittingACharacter)
{
    QWidget parent;
    PW_TEXTENTRY entry(&parent, 0, 0, 150, 22, 10);
    entry.setText(std::string(130, '1').c_str());
    // 130 ASCII bytes are cut to 126. Code-page counting also applies here, so in the next case
    // the kanji is dropped whole.
    EXPECT_EQ(std::string(entry.getText()), std::string(126, '1'));

    // 125 ASCII bytes then a kanji that would need bytes 126 and 127.
    entry.setText((std::string(125, 'a') + "字").c_str());
    EXPECT_EQ(std::string(entry.getText()), std::string(125, 'a'));
}

TEST(TextEntry, TakesItsRectangleOnlyAtMoveToRect)
{
    QWidget parent;
    PW_TEXTENTRY entry(&parent, 430, 50, 150, 22, 10);
    EXPECT_EQ(entry.geometry().size(), QSize(0, 0));
    entry.moveToRect();
    EXPECT_EQ(entry.geometry(), QRect(430, 50, 150, 22));
}

TEST(TextEntry, DisabledRefusesInputButKeepsItsText)
{
    QWidget parent;
    PW_TEXTENTRY entry(&parent, 0, 0, 150, 22, 10);
    entry.setText("10.0.0.1");
    entry.disable();
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_STREQ(entry.getText(), "10.0.0.1");
    entry.enable();
    EXPECT_TRUE(entry.isEnabled());
}

}  // namespace
