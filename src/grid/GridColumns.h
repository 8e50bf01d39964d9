#pragma once

#include <QtGlobal>

// How many columns a section of tiles asks for.
class GridColumns {
public:
    static qint64 numCols(qint64 numTiles);
};
