#include "Truncate.h"

#include <algorithm>

namespace Truncate {
QString truncateToLength(const QString& text, int length)
{
    // A negative length would make the search below count from the end.
    length = std::max(0, length);
    if (text.size() <= length)
        return text;
    // A blank further on than 15 characters past the length is not used: the search stops there, so
    // that a text of megabytes costs no more than a short one.
    const qsizetype blank = QStringView(text).left(qsizetype(length) + 16).indexOf(QLatin1Char(' '), length);
    const QString piece = text.left(blank >= 0 ? blank : length);
    return piece.trimmed() + QStringLiteral("...");
}
} // namespace Truncate
