#include "Truncate.h"

#include <algorithm>

namespace Truncate {
QString truncateToLength(const QString& text, int length)
{
    // A negative length would make the search below count from the end.
    length = std::max(0, length);
    if (text.size() <= length)
        return text;
    const qsizetype blank = text.indexOf(QLatin1Char(' '), length);
    QString piece = text.left(blank >= 0 ? blank : length);
    if (piece.size() > length + 15)
        piece = text.left(length);
    return piece.trimmed() + QStringLiteral("...");
}
} // namespace Truncate
