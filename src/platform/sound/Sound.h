#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The program's own named sounds ("GridDrop", "TaskFinished"), WAV files in the resources' "Sounds"
// folder. They play through the sound module (quorvane-sound.so, on the multimedia library), loaded
// at the first sound, so that a start that plays none maps no sound system. A missing file plays
// nothing.
namespace Sound {

void play(const QString& name);
// Whether the sound module is loaded in this process.
bool isLoaded();

// Tests replace the player so that nothing reaches the sound system; an empty function restores it.
void setPlayer(std::function<void(const QString&)> player);

} // namespace Sound

// The sound module's one entry.
class SoundModule {
public:
    virtual ~SoundModule() = default;
    // Plays the WAV file; the file is read once and kept for the next time.
    virtual void play(const QString& path) = 0;
};

#define QuorvaneSoundModule_iid "org.quorvane.SoundModule/1.0"
Q_DECLARE_INTERFACE(SoundModule, QuorvaneSoundModule_iid)
