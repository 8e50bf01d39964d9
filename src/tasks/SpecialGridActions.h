#pragma once

#include <QString>

#include <limits>

// The tiles of the grid's special section, which are never stored and run no script.
// The "Add to Grid" tile.
inline constexpr qint64 AddToGridActionId = std::numeric_limits<qint64>::max() - 1;
// The empty Stash Line tile; the n-th saved shelf has this id plus n.
inline constexpr qint64 StashlineBaseActionId = 100000;
// The type of every Stash Line tile.
inline const QString StashlineActionType = QStringLiteral("Stash Line");
