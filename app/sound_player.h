#pragma once
// CONTRACT (written before the implementation): the owner of app/ implements it.

class QWidget;

class PW_SOUNDPLAYER {
public:
    static PW_SOUNDPLAYER& instance();
    void setWindow(QWidget* window);
    void playGateOpened();          // WAVE 102
    void playGateClosed();          // WAVE 103
    void playDestinationReady();    // WAVE 104
    void playDestinationNotReady(); // WAVE 106
    // Tests: the resource number last asked for, 0 before any.
    int lastSoundRequested() const;
};
