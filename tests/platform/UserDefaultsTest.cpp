#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(UserDefaultsTest, AbsentKeyDiffersFromOnlyRegisteredKey)
{
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults({{QStringLiteral("PlaySounds"), true}, {QStringLiteral("GridIconSize"), 64}});

    EXPECT_FALSE(d.objectForKey(QStringLiteral("LaunchAtLogin")).isValid());
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("LaunchAtLogin")));
    EXPECT_FALSE(d.isRegistered(QStringLiteral("LaunchAtLogin")));

    EXPECT_TRUE(d.boolForKey(QStringLiteral("PlaySounds")));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("PlaySounds")));
    EXPECT_TRUE(d.isRegistered(QStringLiteral("PlaySounds")));

    d.setBool(false, QStringLiteral("PlaySounds"));
    EXPECT_FALSE(d.boolForKey(QStringLiteral("PlaySounds")));
    EXPECT_TRUE(d.hasStoredValue(QStringLiteral("PlaySounds")));
    d.removeObjectForKey(QStringLiteral("PlaySounds"));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("PlaySounds")));
}

TEST(UserDefaultsTest, StoredValuesSurviveReopeningAndKeepTheirShape)
{
    {
        UserDefaults& d = UserDefaults::standard();
        d.setObject(72, QStringLiteral("GridIconSize"));
        d.setBool(true, QStringLiteral("SpecialActionsHidden"));
        d.setObject(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("shelf")}}},
                    QStringLiteral("StashLines"));
    }
    UserDefaults::resetStandard();
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(d.integerForKey(QStringLiteral("GridIconSize")), 72);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("SpecialActionsHidden")));
    const QVariantList shelves = d.arrayForKey(QStringLiteral("StashLines"));
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(shelves[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("shelf"));
    EXPECT_TRUE(d.fileName().startsWith(TestEnvironment::home()));
}

TEST(UserDefaultsTest, ChangeSignalNamesTheKey)
{
    UserDefaults& d = UserDefaults::standard();
    QSignalSpy spy(&d, &UserDefaults::valueChanged);
    d.setObject(1, QStringLiteral("A"));
    d.removeObjectForKey(QStringLiteral("A"));
    d.removeObjectForKey(QStringLiteral("A")); // already gone: no signal
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("A"));
}

TEST(UserDefaultsTest, RegistersFromAJsonFileAndRefusesABrokenOne)
{
    const QString good = TestEnvironment::home() + QStringLiteral("/defaults.json");
    const QString bad = TestEnvironment::home() + QStringLiteral("/broken.json");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"AnimateGrid": true, "ServiceKeyOverlaysPosition": 2})");
    f.close();
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("{not json");
    b.close();

    UserDefaults& d = UserDefaults::standard();
    EXPECT_TRUE(d.registerDefaultsFromFile(good));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("AnimateGrid")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("ServiceKeyOverlaysPosition")), 2);
    EXPECT_FALSE(d.registerDefaultsFromFile(bad));
    EXPECT_FALSE(d.registerDefaultsFromFile(TestEnvironment::home() + QStringLiteral("/missing.json")));
}
