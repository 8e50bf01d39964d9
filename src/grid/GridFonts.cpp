#include "GridFonts.h"

#include <QFontDatabase>

namespace GridFonts {
double systemFontSize()
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    // Without a usable desktop font, the size the grid was laid out for.
    if (!(size >= 8 && size <= 32))
        size = 13;
    return size;
}

QFont systemFont(QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(weight);
    return font;
}
} // namespace GridFonts
