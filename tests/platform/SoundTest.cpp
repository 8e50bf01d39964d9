/*
 * Loads the two bundled sounds through QSoundEffect and requires both to reach Ready, so a missing
 * or undecodable file fails the test.
 */
#include "BundleLocator.h"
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
        // Loading may end before the first wait or in a later event, so the status itself decides;
        // fifty waits of 100 ms bound it at five seconds.
        for (int i = 0; i < 50 && effect.status() != QSoundEffect::Ready && effect.status() != QSoundEffect::Error; ++i)
            status.wait(100);
        EXPECT_EQ(effect.status(), QSoundEffect::Ready) << name;
        EXPECT_TRUE(effect.isLoaded()) << name;
    }
}
