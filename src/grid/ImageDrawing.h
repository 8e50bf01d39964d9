#pragma once

#include <QImage>
#include <QRectF>

#include <array>

class QPainter;

// Pictures stretched from pieces, for panels and strips of any size.
namespace ImageDrawing {
// Draws into `rect` (painter coordinates) from nine images in the order top-left, top, top-right,
// left, centre, right, bottom-left, bottom, bottom-right: the corners keep their size, the edges
// stretch along their length, the centre both ways. False, with nothing drawn, when one is missing.
bool drawNinePartImage(QPainter& painter, const QRectF& rect, const std::array<QImage, 9>& parts);
// A horizontal strip: both caps at their own width, the middle stretched between them.
bool drawThreePartImage(QPainter& painter, const QRectF& rect, const QImage& start, const QImage& middle,
                        const QImage& end);
} // namespace ImageDrawing
