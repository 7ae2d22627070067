#pragma once
#include <QLineEdit>

// A single-line input field: black Japanese text on pale yellow.
class PW_TEXTENTRY : public QLineEdit {
public:
    // Created without a size; it takes its rectangle at the first moveToRect.
    PW_TEXTENTRY(QWidget* parent, int x, int y, int width, int height, int id);

    void moveToRect();
    void setText(const char* text);
    // The entry's text, at most 126 code-page-932 bytes, in a buffer shared by
    // all entries and overwritten by the next call: callers copy what they keep.
    const char* getText();
    void setFocus();
    void enable();
    void disable();
    void setPasswordStyle();
    // A colour value 0x00BBGGRR.
    void setBackground(int colour);
    int applyCharFormat();

    int controlId() const { return id; }

    static constexpr int kTextBytes = 126;

private:
    int left, top, right, bottom;
    int id;
};
