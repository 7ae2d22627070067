#pragma once
#include <QFont>
#include <QLabel>

class QPainter;

// The base of every drawn widget. Every event of a widget of this family goes
// through one shared widget procedure, which dispatches by the kind tag to the
// class's hook before the toolkit's own handling of the label.
class PW_LABEL : public QLabel {
public:
    // A plain label: white bold text straight on the parent's background.
    PW_LABEL(QWidget* parent, int x, int y, int width, int height, int id, const char* text);

    // The class's hook; a plain label's does nothing.
    virtual void onMessage(QEvent* event);
    // Called when the parent window changes size.
    virtual void onParentResize();

    QFont makeFont(const char* face, int height);
    void setText(const char* text);
    void setRect(int left, int top, int right, int bottom);
    QRect getRect() const;
    const char* kind() const { return kindTag; }
    int controlId() const { return id; }

    static constexpr char kPlainLabelTag[] = "pw_label";

protected:
    PW_LABEL(QWidget* parent, int x, int y, int width, int height, int id, const char* text,
             const char* kindTag);

    bool event(QEvent* event) override;

    // The widget tick shared by the LED and the panels: the first event that
    // reaches the hook starts a 500 ms timer; paint and tick events go to the
    // class's drawing and tick action.
    void tickedMessage(QEvent* event);
    virtual void paintWidget(QPainter& painter);
    virtual void onTick();

    int left, top, right, bottom;
    int id;
    int fontReady = 0;
    QFont font;
    const char* const kindTag;

private:
    friend void labelColors(PW_LABEL* control);
    int tickTimer = 0;
};

// The colour request of a label before it paints: a plain label gets its
// bold 12-pixel font (made once) and white text; no label fills a background.
void labelColors(PW_LABEL* control);
