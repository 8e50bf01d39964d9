#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QImageReader;

// Redrawing images into squares and strips, and saving them. Sizes are in points; results keep
// the source's pixels per point (its device pixel ratio). Safe on any thread.
namespace ImageHelpers {
// A side x side image with the whole source drawn scaled into it, high-quality; null for side <= 0.
QImage recomposite(const QImage& image, int side);
// An image `width` points wide and as high as the source, with the source drawn at its own size
// at x = 0 and again every whole-point width after; null for width <= 0. A source less than one
// point wide is drawn once.
QImage repeatImage(const QImage& image, int width);
// The image redrawn as a side x side square (recomposite()) in PNG; empty for a null image.
QByteArray squarePNGData(const QImage& image, int side);
// Writes the image as PNG (not atomically); answers whether it was written.
bool saveAsPNGWithName(const QImage& image, const QString& path);
// Makes a reader of a PNG file decode it with Qt's built-in PNG decoder alone. Left to find the
// format itself, Qt loads every image format plugin first (and QtSvg, libjpeg with them), which
// the program's own images and stored icons, all PNG, never need. Other files are left as they are;
// a file that can't be opened leaves the reader with nothing to read.
void decodePNGDirectly(QImageReader& reader);
// The image in the file, read through decodePNGDirectly(); null when it can't be read.
QImage readImageFile(const QString& path);
} // namespace ImageHelpers
