#include "Sound.h"

#include "BundleLocator.h"

#include <QFileInfo>
#include <QHash>
#include <QSoundEffect>
#include <QUrl>

namespace {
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
    if (!QFileInfo::exists(path))
        return;
    // One effect per name, kept so that a sound is loaded once and can play again.
    static QHash<QString, QSoundEffect*> effects;
    QSoundEffect*& effect = effects[name];
    if (!effect) {
        effect = new QSoundEffect;
        effect->setSource(QUrl::fromLocalFile(path));
    }
    effect->play();
}

void setPlayer(std::function<void(const QString&)> p)
{
    player() = std::move(p);
}

} // namespace Sound
