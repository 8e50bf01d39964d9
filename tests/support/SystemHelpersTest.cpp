/*
 * Checks the small support helpers with fixed inputs and with the system the tests run on.
 * Version, distance and collection checks pass their data in directly, while the screen test and
 * the version checks without arguments ask the running system. The modifier test swaps in its own
 * source of held keys and has to remove it again, because that source is kept between calls.
 */
#include "CollectionHelpers.h"
#include "GeometryHelpers.h"
#include "ModifierKeys.h"
#include "OSVersion.h"
#include "ScreenHelpers.h"
#include "UUIDGenerator.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

QVariantMap version(int major, int minor)
{
    return {{QStringLiteral("majorVersion"), major}, {QStringLiteral("minorVersion"), minor}};
}

TEST(OSVersion, TestsCompareMinorVersionsOfTheTenSeriesOnly)
{
    // The first check is a range inside major version 10, not an ordering of all versions: 9.5 and
    // 11.0 fail all four columns, although their minor numbers 5 and 0 are below 8.
    const struct {
        int major, minor;
        bool mountainLionOrEarlier, mavericks, yosemite, elCapitan;
    } cases[] = {
        {10, 8, true, false, false, false}, {10, 9, false, true, false, false},  {10, 10, false, true, true, false},
        {10, 11, false, true, true, true},  {11, 0, false, false, false, false}, {9, 5, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        const QVariantMap v = version(c.major, c.minor);
        EXPECT_EQ(OSVersion::isMountainLionOrEarlier(v), c.mountainLionOrEarlier);
        EXPECT_EQ(OSVersion::isMavericksOrNewer(v), c.mavericks);
        EXPECT_EQ(OSVersion::isYosemiteOrNewer(v), c.yosemite);
        EXPECT_EQ(OSVersion::isElCapitanOrNewer(v), c.elCapitan);
    }
}

TEST(OSVersion, RunningSystemTakesTheCurrentPaths)
{
    // Without a map the answers match the 10.11 row above, not the 11.0 row, so the two forms
    // cannot be swapped for each other on a newer system.
    EXPECT_FALSE(OSVersion::isMountainLionOrEarlier());
    EXPECT_TRUE(OSVersion::isMavericksOrNewer());
    EXPECT_TRUE(OSVersion::isYosemiteOrNewer());
    EXPECT_TRUE(OSVersion::isElCapitanOrNewer());
}

TEST(UUIDGenerator, UpperCaseUuidsAndUniqueStrings)
{
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    // Each round adds two strings to one set, which drops duplicates. 50 rounds give 100 entries
    // if nothing repeats within or between the two generators; one repeat would give 99.
    for (int i = 0; i < 50; ++i) {
        const QString id = UUIDGenerator::uuid();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
        seen.insert(UUIDGenerator::globallyUniqueString());
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST(ModifierKeys, OneTableMapsNamesToQtModifiers)
{
    EXPECT_EQ(ModifierKeys::qtModifier(ModifierKey::Option), Qt::AltModifier);
    EXPECT_EQ(ModifierKeys::qtModifier(ModifierKey::Command), Qt::ControlModifier);
    EXPECT_EQ(ModifierKeys::qtModifier(ModifierKey::Control), Qt::MetaModifier);
    EXPECT_EQ(ModifierKeys::qtModifier(ModifierKey::Shift), Qt::ShiftModifier);
    // The round trip holds as long as no two rows share a name or a Qt modifier. The upper-case
    // lookup shows that names match regardless of case.
    for (const auto& entry : ModifierKeys::table) {
        EXPECT_EQ(ModifierKeys::fromName(ModifierKeys::name(entry.key)), entry.key);
        EXPECT_EQ(ModifierKeys::fromName(ModifierKeys::name(entry.key).toUpper()), entry.key);
        EXPECT_EQ(ModifierKeys::fromQtModifier(entry.qtModifier), entry.key);
    }
    EXPECT_EQ(ModifierKeys::name(ModifierKey::Option), QStringLiteral("Option"));
    // Names come from the table alone: Option maps to AltModifier, yet "alt" is not a name.
    // Unknown input gives an empty optional.
    EXPECT_FALSE(ModifierKeys::fromName(u"alt").has_value());
    EXPECT_FALSE(ModifierKeys::fromQtModifier(Qt::KeypadModifier).has_value());
}

TEST(ModifierKeys, HeldKeysAreReadAtTheMomentOfTheCall)
{
    Qt::KeyboardModifiers held = Qt::AltModifier | Qt::ShiftModifier;
    // The lambda reads held by reference, so the later assignment is seen without installing the
    // source again.
    ModifierKeys::setCurrentModifiersSource([&] { return held; });
    EXPECT_TRUE(ModifierKeys::isOptionKeyDown());
    EXPECT_TRUE(ModifierKeys::isShiftKeyDown());
    EXPECT_FALSE(ModifierKeys::isCommandKeyDown());
    EXPECT_FALSE(ModifierKeys::isControlKeyDown());
    held = Qt::MetaModifier;
    EXPECT_TRUE(ModifierKeys::isControlKeyDown());
    EXPECT_FALSE(ModifierKeys::isOptionKeyDown());
    // Removes the lambda before held goes out of scope.
    ModifierKeys::setCurrentModifiersSource({});
    EXPECT_FALSE(ModifierKeys::isOptionKeyDown());
}

TEST(ScreenHelpers, ScreenHoldsItsLeftAndTopEdgesButNotItsRightAndBottom)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_TRUE(primary);
    const QRect g = primary->geometry();
    EXPECT_EQ(ScreenHelpers::screenContainingPoint(g.topLeft()), primary);
    // For a screen at 0 with a width of 800, x = 799 is inside and x = 800 outside. The null
    // results below also need no other screen touching those edges.
    EXPECT_EQ(ScreenHelpers::screenContainingPoint(QPoint(g.x() + g.width() - 1, g.y() + g.height() - 1)), primary);
    EXPECT_EQ(ScreenHelpers::screenContainingPoint(QPoint(g.x() + g.width(), g.y())), nullptr);
    EXPECT_EQ(ScreenHelpers::screenContainingPoint(QPoint(g.x(), g.y() + g.height())), nullptr);
    EXPECT_EQ(ScreenHelpers::screenContainingPoint(QPoint(g.x() - 1, g.y())), nullptr);
}

TEST(GeometryHelpers, Distance)
{
    EXPECT_FLOAT_EQ(GeometryHelpers::distanceBetweenPoints({0, 0}, {3, 4}), 5.0f);
    EXPECT_FLOAT_EQ(GeometryHelpers::distanceBetweenPoints({3, 4}, {0, 0}), 5.0f);
    EXPECT_FLOAT_EQ(GeometryHelpers::distanceBetweenPoints({1.5, 1.5}, {1.5, 1.5}), 0.0f);
}

TEST(CollectionHelpers, ContainsObjectsIn)
{
    const QStringList collection{QStringLiteral("a"), QStringLiteral("b")};
    // One shared element is enough, and an empty first list gives false.
    EXPECT_FALSE(CollectionHelpers::containsObjectsIn(QStringList{}, collection));
    EXPECT_FALSE(CollectionHelpers::containsObjectsIn(QStringList{QStringLiteral("c")}, collection));
    EXPECT_TRUE(
        CollectionHelpers::containsObjectsIn(QStringList{QStringLiteral("c"), QStringLiteral("b")}, collection));
    EXPECT_FALSE(CollectionHelpers::containsObjectsIn(std::vector<int>{1}, std::vector<int>{}));
}

} // namespace
