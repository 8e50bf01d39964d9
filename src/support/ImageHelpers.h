#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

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
} // namespace ImageHelpers
