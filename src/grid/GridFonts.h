#pragma once

#include <QFont>

// The fonts of the grid's labels. Text in layers is measured in points of the layer world
// (one point per pixel at scale 1); the base size is the desktop's general font in those units.
namespace GridFonts {
// The size of the system font of regular controls, in layer points.
double systemFontSize();
// The system font with the given weight; its size is set on the text layer separately.
QFont systemFont(QFont::Weight weight);
} // namespace GridFonts
