/*
 * Picks a 1024-based unit by size and formats the count with at most one decimal.
 */
#pragma once

#include <QString>

// A size for people: "12 KB", "3.5 MB", "120 MB", "14.2 GB".
inline QString sizeText(quint64 bytes)
{
    constexpr double MB = 1024.0 * 1024.0;
    // Rounds up, so 0 gives "1 KB" and 1025 gives "2 KB".
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(qMax<quint64>(1, (bytes + 1023) / 1024));
    if (bytes < 1024ull * 1024 * 1024 * 10)
        return QStringLiteral("%1 MB").arg(double(bytes) / MB, 0, 'f', bytes < 100 * MB ? 1 : 0);
    return QStringLiteral("%1 GB").arg(double(bytes) / (MB * 1024), 0, 'f', 1);
}
