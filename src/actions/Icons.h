#pragma once

#include "ActionFile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <future>
#include <utility>

class GridAction;

// The action icon store: one 512 by 512 PNG per stored grid action, named by its id, in the
// "Icons" folder of the application support folder. Icons read for drawing are kept at their drawn
// size, in memory and as small PNGs in the user's cache folder, so that a rebuild or a start does
// not decode the full files again. Main thread only.
class Icons {
public:
    static constexpr int IconSide = 512;
    // How long a decoder thread left without work waits for more before it ends.
    static constexpr int DecoderExpiryMs = 2000;

    // A store in `iconPath`, created with its parents when missing.
    // Drawn-size copies go to `thumbnailPath`; an empty path keeps them in memory only.
    explicit Icons(const QString& iconPath, const QString& thumbnailPath = QString());
    ~Icons();

    static Icons& sharedIcons();
    // Drops the shared store, so that the next sharedIcons() takes the folders anew (tests).
    static void resetSharedIcons();
    // At quit, while the application and its image formats still exist: drops the reads not begun
    // and waits for those under way. Also the first thing the application object's end does, once
    // the shared store exists.
    static void stopSharedDecoding();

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
    // The same, except that a stored file whose copy at `pixels` is not in memory yet is read (its
    // drawn-size copy, else the full file, which then leaves such a copy) on a worker thread: this
    // answers a null image, and `arrived` gets the icon on the main thread once it is there, or a
    // null image when the file could not be decoded (then the synchronous call gives the fallback).
    // Many such files are decoded on all cores at once.
    using Arrival = std::function<void(const QImage& icon)>;
    QImage getIcon(const GridAction& action, const QSize& pixels, const Arrival& arrived);
    // Whether no icon asked for with an Arrival is still on its way (benchmarks and tests).
    bool displayCopiesArrived() const { return m_arriving.isEmpty(); }
    // While the icon-size slider can move (its pane shows): each stored icon drawn so far is decoded
    // once more, off the main thread, at `ceiling` (the largest size the slider reaches) and kept, so
    // that every size up to it is scaled from that copy instead of decoding the full file at each
    // step. Such sizes are kept in memory only. An empty size ends it and drops those copies.
    // Icons whose drawn copies were released (a closed grid) count as drawn.
    void setResizeCeiling(const QSize& ceiling);
    QSize resizeCeiling() const { return m_resizeCeiling; }
    // Whether every copy asked for by setResizeCeiling is decoded (benchmarks wait for it).
    bool resizeCopiesReady() const;
    // How many stored files a size under the ceiling had to decode on the main thread, no copy having
    // been decoded ahead (benchmarks and tests).
    int resizeDecodesOnMainThread() const { return m_resizeDecodesOnMainThread; }

    // Drops the copies in memory that are also kept as files: reading those small files again is
    // cheap, so a closed grid need not hold them.
    void releaseDisplayCopies();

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
    // Drops the path's copy; its file goes now, or with the slider's end while the slider can move
    // unless `removeNow`.
    void forgetDisplayCopies(const QString& path, bool removeNow = false);
    void removeStaleThumbnails();
    // The stored file at the resize ceiling: the copy decoded ahead (waited for while it decodes),
    // else decoded now.
    QImage resizeSource(const QString& path, const QString& stamp);
    // The path's copy at `pixels` when it is in memory and current; else null.
    QImage currentDisplayCopy(const QString& path, const QSize& pixels) const;
    void readForDisplayLater(const QString& path, const QSize& pixels, const Arrival& arrived);
    struct Decoded;
    void displayCopyArrived(const QString& path, const Decoded& decoded);
    void keepDisplayCopy(const QString& path, const QString& stamp, const QSize& stored, const QImage& image,
                         bool written, const QString& thumbnail);

    struct DisplayCopy {
        QString source; // the stored file's modification time and size when it was read
        QSize stored;   // the stored file's size in pixels
        QImage image;
        bool written = false; // also kept as a file among the drawn-size copies
    };

    QString m_iconPath;
    QString m_thumbnailPath;
    // One copy per stored file, at the size last drawn.
    QHash<QString, DisplayCopy> m_displayCopies;

    struct ResizeSource {
        QString source; // as in DisplayCopy
        std::shared_future<QImage> image;
    };
    QSize m_resizeCeiling;
    QHash<QString, ResizeSource> m_resizeSources;
    int m_resizeDecodesOnMainThread = 0;
    // Every stored file asked for at a drawn size: names only, kept when the copies are released.
    QSet<QString> m_drawnFiles;
    // Files of drawn-size copies dropped while the slider could move, removed when it ends.
    QSet<QString> m_staleThumbnails;

    struct Arriving {
        QSize pixels; // the size being read
        QList<std::pair<QSize, Arrival>> arrivals;
    };
    // Stored files being read for display on the worker threads, and who waits for each.
    QHash<QString, Arriving> m_arriving;
    // Takes the finished reads on the main thread; what is still queued goes with it.
    QObject m_arrivalContext;
    // Declared last: destroyed first, they wait for their decodes before what they fill goes.
    QThreadPool m_arrivalDecoders;
    QThreadPool m_decoders;
};
