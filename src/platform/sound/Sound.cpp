/*
 * Turns a sound's name into the path of a WAV file among the resources and hands that to the sound
 * module, unless a replacement player is set, which then gets the bare name.
 */
#include "Sound.h"

#include "BundleLocator.h"
#include "LoadableModules.h"

#include <QFileInfo>

namespace {
const QString ModuleFile = QStringLiteral("quorvane-sound.so");

std::function<void(const QString&)>& player()
{
    static std::function<void(const QString&)> p;
    return p;
}
} // namespace

namespace Sound {

void play(const QString& name)
{
    if (player()) {
        player()(name);
        return;
    }
    const QString path = BundleLocator::pathForResource(QStringLiteral("Sounds/%1.wav").arg(name));
    // Checked first, so a missing file does not load the module.
    if (!QFileInfo::exists(path))
        return;
    if (auto* module = qobject_cast<SoundModule*>(LoadableModules::instance(ModuleFile)))
        module->play(path);
}

bool isLoaded()
{
    return LoadableModules::isLoaded(ModuleFile);
}

void setPlayer(std::function<void(const QString&)> p)
{
    player() = std::move(p);
}

} // namespace Sound
