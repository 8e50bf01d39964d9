#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

// Previews of files: a thumbnail for pictures, the file type's icon otherwise. Only QImage is
// used, so both operations may run on a background thread.
namespace QuickLook {
// Null for a missing path. A picture is scaled down to fit `size` (at its own aspect); any other
// file gets the icon of its type at exactly `size`. `asIcon` (a preview that stands in for the
// file) gives the same picture here: the previews carry no decoration either way.
QImage imageWithPreviewOfFileAtPath(const QString& path, const QSize& size, bool asIcon);
// A 150 x 150 image stacking the previews of the first four files, the first on top.
QImage generateThumbnail(const QList<QUrl>& urls);
} // namespace QuickLook
