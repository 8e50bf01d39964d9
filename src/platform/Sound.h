#pragma once

#include <QString>

#include <functional>

// The program's own named sounds ("GridDrop", "TaskFinished"), WAV files in the resources' "Sounds"
// folder, played through QSoundEffect. A missing file plays nothing.
namespace Sound {

void play(const QString& name);

// Tests replace the player so that nothing reaches the sound system; an empty function restores it.
void setPlayer(std::function<void(const QString&)> player);

} // namespace Sound
