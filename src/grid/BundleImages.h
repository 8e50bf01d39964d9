#pragma once

#include <QImage>
#include <QString>

// The images the program ships in its resources' "images" folder, by name ("delete" is
// images/delete.png, with images/delete@2x.png for high-resolution screens).
class BundleImages {
public:
    // The image for `scale` pixels per point (the grid's contents scale when not given): its
    // device pixel ratio is `scale` and its size in points that of the 1x image. Null, with one
    // log line per name, when the resources have no such image.
    static QImage imageNamed(const QString& name, double scale = 0);
    // The image's size in points; empty when there is no such image.
    static QSizeF sizeOfImageNamed(const QString& name);
    // Forgets loaded images (after the resources folder moved).
    static void clearCache();
};
