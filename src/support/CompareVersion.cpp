/*
 * Compares version strings part by part: compareVersion() splits both at the dots and stops at the
 * first pair of differing numbers read by versionPartValue().
 */
#include "CompareVersion.h"

#include <QStringList>

#include <limits>

namespace CompareVersion {

qint64 versionPartValue(QStringView part)
{
    qsizetype i = 0;
    while (i < part.size() && (part[i] == QLatin1Char(' ') || part[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == QLatin1Char('-') || part[i] == QLatin1Char('+'))) {
        negative = part[i] == QLatin1Char('-');
        ++i;
    }
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // Tested before multiplying, so the product can't overflow; a value that reached the limit
        // stays there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

int compareVersion(const QString& version, const QString& other)
{
    const QList<QStringView> mine = QStringView(version).split(QLatin1Char('.'));
    const QList<QStringView> theirs = QStringView(other).split(QLatin1Char('.'));
    const qsizetype count = std::max(mine.size(), theirs.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 a = i < mine.size() ? versionPartValue(mine[i]) : 0;
        const qint64 b = i < theirs.size() ? versionPartValue(theirs[i]) : 0;
        // Numbers are compared, not text: "3.10" against "3.9" gives 10 and 9 in the second pair,
        // so the answer is -1.
        if (a != b)
            return b > a ? 1 : -1;
    }
    return 0;
}

} // namespace CompareVersion
