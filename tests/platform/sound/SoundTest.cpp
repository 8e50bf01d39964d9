/*
 * Loads two sound files straight through QSoundEffect, then plays sounds through Sound and looks
 * inside the module that this loads. Loading can finish later than the call that starts it, so
 * both tests poll an effect's status before judging it.
 */
#include "BundleLocator.h"
#include "LoadableModules.h"
#include "Sound.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QUrl>

#include <gtest/gtest.h>

// The program ships the sounds it plays, and the sound system can read them.
TEST(SoundTest, BothShippedSoundsDecode)
{
    for (const char* name : {"GridDrop", "TaskFinished"}) {
        const QString path = BundleLocator::pathForResource(QStringLiteral("Sounds/%1.wav").arg(QLatin1String(name)));
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        QSoundEffect effect;
        QSignalSpy status(&effect, &QSoundEffect::statusChanged);
        effect.setSource(QUrl::fromLocalFile(path));
        // Up to 50 waits of 100 ms give a file about five seconds. A wait ends early on a status
        // change, which may only announce loading, so the status itself is read again each round.
        for (int i = 0; i < 50 && effect.status() != QSoundEffect::Ready && effect.status() != QSoundEffect::Error; ++i)
            status.wait(100);
        EXPECT_EQ(effect.status(), QSoundEffect::Ready) << name;
        EXPECT_TRUE(effect.isLoaded()) << name;
    }
}

// The sound system is loaded with the first sound that plays, not before; each sound is read once.
TEST(SoundTest, TheFirstSoundLoadsTheSoundModuleWhichKeepsEachSound)
{
    // Holds only while no sound has been played earlier in this process.
    EXPECT_FALSE(Sound::isLoaded());
    Sound::play(QStringLiteral("NoSuchSound"));
    EXPECT_FALSE(Sound::isLoaded()) << "a missing file plays nothing and loads nothing";

    Sound::play(QStringLiteral("GridDrop"));
    ASSERT_TRUE(Sound::isLoaded());
    Sound::play(QStringLiteral("GridDrop"));
    Sound::play(QStringLiteral("TaskFinished"));
    // Three plays of two names leave two effects, because the second GridDrop reuses the first
    // one's.
    const QList<QSoundEffect*> effects =
        LoadableModules::instance(QStringLiteral("quorvane-sound.so"))->findChildren<QSoundEffect*>();
    ASSERT_EQ(effects.size(), 2);
    for (QSoundEffect* effect : effects) {
        EXPECT_TRUE(QFileInfo::exists(effect->source().toLocalFile())) << effect->source().toString().toStdString();
        QSignalSpy status(effect, &QSoundEffect::statusChanged);
        for (int i = 0; i < 50 && effect->status() != QSoundEffect::Ready && effect->status() != QSoundEffect::Error;
             ++i)
            status.wait(100);
        EXPECT_EQ(effect->status(), QSoundEffect::Ready) << effect->source().toString().toStdString();
    }
}
