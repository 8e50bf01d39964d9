/*
 * Decides each version question by comparing the minor number of a version map, once its major
 * number is known to be 10. The tests without an argument hand systemVersion() to their namesakes,
 * so both forms share one set of thresholds.
 */
#include "OSVersion.h"

namespace {
constexpr int kProfileMajor = 10;
constexpr int kProfileMinor = 15;

bool minorTest(const QVariantMap& version, bool (*test)(int minor))
{
    // A missing entry reads as 0: without a major number the answer is false, while 10 without a
    // minor number is judged as 10.0.
    return version.value(QStringLiteral("majorVersion")).toInt() == 10 &&
           test(version.value(QStringLiteral("minorVersion")).toInt());
}
} // namespace

QVariantMap OSVersion::systemVersion()
{
    return {{QStringLiteral("majorVersion"), kProfileMajor}, {QStringLiteral("minorVersion"), kProfileMinor}};
}

bool OSVersion::isMountainLionOrEarlier(const QVariantMap& version)
{
    return minorTest(version, [](int minor) { return minor < 9; });
}

bool OSVersion::isMavericksOrNewer(const QVariantMap& version)
{
    // Minor 8 fails and 9 passes, so within major 10 this is the exact opposite of
    // isMountainLionOrEarlier().
    return minorTest(version, [](int minor) { return minor > 8; });
}

bool OSVersion::isYosemiteOrNewer(const QVariantMap& version)
{
    return minorTest(version, [](int minor) { return minor > 9; });
}

bool OSVersion::isElCapitanOrNewer(const QVariantMap& version)
{
    return minorTest(version, [](int minor) { return minor > 10; });
}

bool OSVersion::isMountainLionOrEarlier()
{
    return isMountainLionOrEarlier(systemVersion());
}
bool OSVersion::isMavericksOrNewer()
{
    return isMavericksOrNewer(systemVersion());
}
bool OSVersion::isYosemiteOrNewer()
{
    return isYosemiteOrNewer(systemVersion());
}
bool OSVersion::isElCapitanOrNewer()
{
    return isElCapitanOrNewer(systemVersion());
}
