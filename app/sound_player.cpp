/*
 * Plays the program's four short sounds through QSoundEffect objects, which are made the first
 * time a sound is wanted and kept in one shared Player state. Each public play* method passes its
 * resource number to play(). play() first stops every sound, then starts the one asked for, so at
 * most one sound plays at a time.
 */
#include "app/sound_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>
#include <array>

namespace {

// The resource numbers, one per slot in Player::effects.
constexpr std::array<int, 4> kSounds = {102, 103, 104, 106};

// lastRequested is recorded even when no audio output exists, so tests can read it.
struct Player {
    QWidget* window = nullptr;
    int lastRequested = 0;
    std::array<QSoundEffect*, kSounds.size()> effects{};
};

Player& player()
{
    static Player state;
    return state;
}

void play(int resource)
{
    Player& p = player();
    p.lastRequested = resource;
    // Without an audio device a sound effect neither fails nor finishes.
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    for (std::size_t i = 0; i < kSounds.size(); ++i) {
        if (p.effects[i] == nullptr) {
            // The effects are children of the window set by setWindow; they are created without a
            // parent if no window has been set yet.
            p.effects[i] = new QSoundEffect(p.window);
            p.effects[i]->setSource(QUrl(QStringLiteral("qrc:/corvane/%1.wav").arg(kSounds[i])));
        }
        // A new sound cuts off the one still playing.
        p.effects[i]->stop();
    }
    // A number that is not in kSounds stops every sound and starts none.
    for (std::size_t i = 0; i < kSounds.size(); ++i)
        if (kSounds[i] == resource)
            p.effects[i]->play();
}

}  // namespace

PW_SOUNDPLAYER& PW_SOUNDPLAYER::instance()
{
    static PW_SOUNDPLAYER soundPlayer;
    return soundPlayer;
}

void PW_SOUNDPLAYER::setWindow(QWidget* window)
{
    player().window = window;
}

void PW_SOUNDPLAYER::playGateOpened() { play(102); }
void PW_SOUNDPLAYER::playGateClosed() { play(103); }
void PW_SOUNDPLAYER::playDestinationReady() { play(104); }
void PW_SOUNDPLAYER::playDestinationNotReady() { play(106); }

int PW_SOUNDPLAYER::lastSoundRequested() const
{
    return player().lastRequested;
}
