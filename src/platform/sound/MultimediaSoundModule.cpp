#include "Sound.h"

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

// Plays through QSoundEffect: one effect per file, kept so that a sound is read once and can play again.
class MultimediaSoundModule : public QObject, public SoundModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuorvaneSoundModule_iid)
    Q_INTERFACES(SoundModule)
public:
    void play(const QString& path) override
    {
        QSoundEffect*& effect = m_effects[path];
        if (!effect) {
            effect = new QSoundEffect(this);
            effect->setSource(QUrl::fromLocalFile(path));
        }
        effect->play();
    }

private:
    QHash<QString, QSoundEffect*> m_effects;
};

#include "MultimediaSoundModule.moc"
