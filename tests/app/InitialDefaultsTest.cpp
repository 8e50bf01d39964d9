/*
 * Checks that registering the shipped defaults file gives settings their first values without
 * storing them, and that a chosen list of keys gets none. One test reads the same resource
 * directly as JSON to compare it with what the defaults object reports, then stores a value,
 * resets the shared object and registers again as a next launch would. The other points the bundle
 * lookup at a folder without resources and expects registration to fail.
 */
#include "InitialDefaults.h"

#include "TestEnvironment.h"

#include "BundleLocator.h"
#include "UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
// An unreadable file gives an empty object, in which no key is found. The absence checks mean
// something because the caller first asserts that registration from this path succeeded.
QJsonObject shippedDefaults()
{
    QFile file(InitialDefaults::resourcePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
} // namespace

TEST(InitialDefaults, ShippedResourceGivesFirstValuesAndNothingMore)
{
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(InitialDefaults::setInitialDefaults(defaults)) << InitialDefaults::resourcePath().toStdString();

    // Keys whose absence the program tests must never get a registered value.
    for (const char* key : {"LaunchAtLogin", "CurrentAppVersion", "AssignedServiceKeys", "SplashScreenShownUpdates",
                            "ToggleGridShortcut", "UpdaterAutomaticChecks"}) {
        EXPECT_FALSE(shippedDefaults().contains(QLatin1String(key))) << key;
        // Catches a value from any source, registered or stored, where the check above looks at
        // the file alone.
        EXPECT_FALSE(defaults.objectForKey(QLatin1String(key)).isValid()) << key;
    }

    // The keys only the preferences' controls write, with their first values.
    const struct {
        const char* key;
        // The type held here picks the getter in the loop below: 64 is read with integerForKey,
        // true with boolForKey, "Ruby" with stringForKey.
        QVariant value;
    } firstValues[] = {
        {"GridIconSize", 64},
        {"AnimateGrid", true},
        {"PlaySounds", true},
        {"NotificationsEnabled", true},
        {"ScreenTopDragEnabled", true},
        {"ServiceKeyOverlays", false},
        {"ServiceKeyOverlaysPosition", 0},
        {"JiggleDisabled", false},
        {"KeepTaskDescriptionFiles", false},
        {"SpecialActionsHidden", false},
        {"DevelopPreferredLanguage", QStringLiteral("Ruby")},
    };
    for (const auto& c : firstValues) {
        const QString key = QLatin1String(c.key);
        EXPECT_TRUE(defaults.isRegistered(key)) << c.key;
        EXPECT_FALSE(defaults.hasStoredValue(key)) << c.key;
        if (c.value.typeId() == QMetaType::Bool)
            EXPECT_EQ(defaults.boolForKey(key), c.value.toBool()) << c.key;
        else if (c.value.typeId() == QMetaType::Int)
            EXPECT_EQ(defaults.integerForKey(key), c.value.toInt()) << c.key;
        else
            EXPECT_EQ(defaults.stringForKey(key), c.value.toString()) << c.key;
    }

    // Stored values win over the registered ones, also after the next launch registers again.
    defaults.setBool(false, QStringLiteral("PlaySounds"));
    // The reference taken at the start is not used past this reset; the shared object is fetched
    // anew.
    UserDefaults::resetStandard();
    ASSERT_TRUE(InitialDefaults::setInitialDefaults(UserDefaults::standard()));
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("PlaySounds")));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("AnimateGrid")));
}

TEST(InitialDefaults, AMissingResourceLeavesNoFirstValues)
{
    BundleLocator::setResourcesPath(TestEnvironment::home() + QStringLiteral("/no resources"));
    EXPECT_FALSE(InitialDefaults::setInitialDefaults(UserDefaults::standard()));
    BundleLocator::setResourcesPath(QString());
    EXPECT_FALSE(UserDefaults::standard().isRegistered(QStringLiteral("GridIconSize")));
}
