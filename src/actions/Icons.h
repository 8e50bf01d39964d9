#pragma once

#include "ActionFile.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

class GridAction;

// The action icon store: one 512 by 512 PNG per stored grid action, named by its id, in the
// "Icons" folder of the application support folder. Icons read for drawing are kept at their drawn
// size, in memory and as small PNGs in the user's cache folder, so that a rebuild or a start does
// not decode the full files again. Main thread only.
class Icons {
public:
    static constexpr int IconSide = 512;

    // A store in `iconPath`, created with its parents when missing.
    // Drawn-size copies go to `thumbnailPath`; an empty path keeps them in memory only.
    explicit Icons(const QString& iconPath, const QString& thumbnailPath = QString());

    static Icons& sharedIcons();
    // Drops the shared store, so that the next sharedIcons() takes the folders anew (tests).
    static void resetSharedIcons();

    QString iconPath() const { return m_iconPath; }
    QString fullPath(qint64 id) const;

    // Stores the image redrawn as a 512 by 512 square, replacing the earlier file atomically.
    bool saveIcon(const QImage& image, qint64 id);
    bool deleteIcon(qint64 id);
    // The image a grid action shows: its application image, its action's icon or its stored
    // file, with the fallbacks for a missing or unreadable file.
    QImage getIcon(const GridAction& action);
    // The same, with a stored file decoded at `pixels` (aspect kept, never beyond its own size)
    // when `pixels` is valid. For drawing only: never save what this returns.
    QImage getIcon(const GridAction& action, const QSize& pixels);
    // After a program update: stores fresh icons for every grid action that follows its action's
    // icon, then rebuilds the grid.
    void updateOutdatedActionIcons();

    // The image drawn scaled into a side by side square.
    static QImage recomposite(const QImage& image, int side);

private:
    static QImage actionIcon(const ActionFilePtr& actionFile);
    static QImage itemIcon(const GridAction& action, const ActionFilePtr& actionFile);
    QImage readForDisplay(const QString& path, const QSize& pixels);
    QString thumbnailFile(const QString& path, const QSize& pixels) const;
    void forgetDisplayCopies(const QString& path);

    struct DisplayCopy {
        QString source; // the stored file's modification time and size when it was read
        QImage image;
    };

    QString m_iconPath;
    QString m_thumbnailPath;
    // One copy per stored file, at the size last drawn.
    QHash<QString, DisplayCopy> m_displayCopies;
};
