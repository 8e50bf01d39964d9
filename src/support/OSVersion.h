#pragma once

#include <QVariantMap>

// Tests of the running system's version. Several drawing choices depend on them; Linux has no
// version in that numbering, so the answers come from one fixed profile of a current system
// (10.15) for which every "or newer" test holds. Reading never fails and never ends the program.
class OSVersion {
public:
    // {"majorVersion": int, "minorVersion": int}
    static QVariantMap systemVersion();
    static bool isMountainLionOrEarlier();
    static bool isMavericksOrNewer();
    static bool isYosemiteOrNewer();
    static bool isElCapitanOrNewer();

    // The same tests for a given version map; a major version other than 10 answers false to all.
    static bool isMountainLionOrEarlier(const QVariantMap& version);
    static bool isMavericksOrNewer(const QVariantMap& version);
    static bool isYosemiteOrNewer(const QVariantMap& version);
    static bool isElCapitanOrNewer(const QVariantMap& version);
};
