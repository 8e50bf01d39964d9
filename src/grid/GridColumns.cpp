/*
 * Maps a tile count to columns by rising upper bounds, first match winning: 11 tiles give 6.
 */
#include "GridColumns.h"

qint64 GridColumns::numCols(qint64 numTiles)
{
    if (numTiles <= 3)
        return 3;
    if (numTiles == 4)
        return 4;
    if (numTiles <= 10)
        return 5;
    if (numTiles <= 18)
        return 6;
    if (numTiles <= 28)
        return 7;
    if (numTiles <= 40)
        return 8;
    if (numTiles <= 45)
        return 9;
    return 10;
}
