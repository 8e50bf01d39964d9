#include "Icons.h"

#include "ActionFile.h"
#include "ActionLibraryHooks.h"
#include "BundleLocator.h"
#include "DirectoryLocations.h"
#include "FileIcon.h"
#include "GridAction.h"
#include "GridDatabase.h"
#include "ImageHelpers.h"
#include "Log.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

std::unique_ptr<Icons> g_shared;

QString supportFolder()
{
    const QString folder = DirectoryLocations::applicationSupportDirectory();
    // Null when it could not be made (logged there); the path still names where it belongs, so
    // that what follows fails and reports instead of using some other place.
    if (folder.isNull())
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvane 3");
    return folder;
}

// An application image named by a tile's bundledIcon.
QString applicationImagePath(const QString& name)
{
    return BundleLocator::pathForResource(QStringLiteral("images/%1.png").arg(name));
}

} // namespace

Icons::Icons(const QString& iconPath, const QString& thumbnailPath)
    : m_iconPath(iconPath), m_thumbnailPath(thumbnailPath)
{
    // Two at most: the copies are wanted soon, not at the cost of the rest of the desktop.
    m_decoders.setMaxThreadCount(2);
    // A first start decodes every icon once: on all cores, so that the grid fills in seconds.
    m_arrivalDecoders.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // The decoders' threads end soon after the icons are in, instead of after the pool's usual
    // half minute: each one's stack and heap cache would stay in memory until then.
    for (QThreadPool* pool : {&m_arrivalDecoders, &m_decoders})
        pool->setExpiryTimeout(DecoderExpiryMs);
    if (!QDir().mkpath(m_iconPath))
        Log::error(QStringLiteral("Error creating Action Icons directory at: %1\n%2")
                       .arg(m_iconPath, QStringLiteral("The folder could not be created.")));
}

Icons& Icons::sharedIcons()
{
    if (!g_shared) {
        g_shared = std::make_unique<Icons>(supportFolder() + QStringLiteral("/Icons"),
                                           DirectoryLocations::cacheDirectory() + QStringLiteral("/Icons"));
        // However the application object ends (a return from main too, not only the quit's way),
        // its first step stops the decoders, while the image formats they use still exist.
        if (QCoreApplication::instance()) {
            qRemovePostRoutine(stopSharedDecoding);
            qAddPostRoutine(stopSharedDecoding);
        }
    }
    return *g_shared;
}

void Icons::resetSharedIcons()
{
    g_shared.reset();
}

void Icons::stopSharedDecoding()
{
    if (!g_shared)
        return;
    // Copies decoded ahead for the slider are decoded again if asked for.
    g_shared->m_resizeSources.clear();
    for (QThreadPool* pool : {&g_shared->m_arrivalDecoders, &g_shared->m_decoders}) {
        pool->clear();
        pool->waitForDone();
    }
}

QString Icons::fullPath(qint64 id) const
{
    return m_iconPath + QLatin1Char('/') + QString::number(quint64(id)) + QStringLiteral(".png");
}

QImage Icons::recomposite(const QImage& image, int side)
{
    // The store counts pixels: a 2x source must not come out twice the size.
    QImage source = image;
    source.setDevicePixelRatio(1);
    return ImageHelpers::recomposite(source, side);
}

bool Icons::saveIcon(const QImage& image, qint64 id)
{
    const QString path = fullPath(id);
    if (image.isNull()) {
        Log::error(QStringLiteral("Error saving Action icon %1: no image").arg(path));
        return false;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!recomposite(image, IconSide).save(&buffer, "PNG")) {
        Log::error(QStringLiteral("Error saving Action icon %1: the image could not be encoded").arg(path));
        return false;
    }
    // Written beside the old file and renamed over it: a reader sees the old icon or the new
    // one, never a half-written file.
    if (QString error; !WholeFile::write(path, png, &error)) {
        Log::error(QStringLiteral("Error saving Action icon %1\n%2").arg(path, error));
        return false;
    }
    forgetDisplayCopies(path, true);
    m_resizeSources.remove(path);
    return true;
}

bool Icons::deleteIcon(qint64 id)
{
    const QString path = fullPath(id);
    forgetDisplayCopies(path, true);
    m_resizeSources.remove(path);
    m_drawnFiles.remove(path);
    QFile file(path);
    if (!file.remove()) {
        const QString error = file.exists() ? file.errorString() : QStringLiteral("No such file.");
        Log::error(QStringLiteral("Error deleting Action icon %1\n%2").arg(path, error));
        return false;
    }
    return true;
}

QImage Icons::actionIcon(const ActionFilePtr& actionFile)
{
    return actionFile ? actionFile->icon() : QImage();
}

QImage Icons::itemIcon(const GridAction& action, const ActionFilePtr& actionFile)
{
    const QVariant path = action.extraVariables().value(QStringLiteral("path"));
    if (!path.isValid())
        return actionIcon(actionFile);
    const QImage icon = FileIcon::iconForFile(path.toString(), IconSide);
    // Without an icon theme there is nothing better than the action's own.
    return icon.isNull() ? actionIcon(actionFile) : recomposite(icon, IconSide);
}

QImage Icons::getIcon(const GridAction& action)
{
    return getIcon(action, QSize());
}

namespace {

const QString SourceKey = QStringLiteral("QuorvaneSource");

// Names the stored file's version: a rewrite (always a rename over it) changes the time or size.
// Read with stat(): QFileInfo's dates are in local time, and turning one back into milliseconds
// looks up the time zone at every call (once per tile at every step of the icon-size slider).
QString sourceStamp(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("0:0");
    const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QStringLiteral("%1:%2").arg(msecs).arg(qint64(info.st_size));
}

// The drawn-size copy of `path` at `pixels` in `folder`.
QString thumbnailFileIn(const QString& folder, const QString& path, const QSize& pixels)
{
    return QStringLiteral("%1/%2-%3x%4.png")
        .arg(folder, QFileInfo(path).completeBaseName())
        .arg(pixels.width())
        .arg(pixels.height());
}

} // namespace

QString Icons::thumbnailFile(const QString& path, const QSize& pixels) const
{
    if (m_thumbnailPath.isEmpty() || QFileInfo(path).absolutePath() != QFileInfo(m_iconPath).absoluteFilePath())
        return {};
    return thumbnailFileIn(m_thumbnailPath, path, pixels);
}

void Icons::forgetDisplayCopies(const QString& path, bool removeNow)
{
    const auto copy = m_displayCopies.constFind(path);
    if (copy != m_displayCopies.constEnd()) {
        // A copy kept in memory only has no file to remove.
        const QString thumbnail = copy->written ? thumbnailFile(path, copy->image.size()) : QString();
        // While the slider can move, nothing is written at its sizes: the files of the size left
        // behind go when it ends, not on the slider's first step (a file removal per tile).
        if (!thumbnail.isEmpty() && !removeNow && m_resizeCeiling.isValid())
            m_staleThumbnails.insert(thumbnail);
        else if (!thumbnail.isEmpty())
            QFile::remove(thumbnail);
        m_displayCopies.erase(copy);
    }
}

void Icons::releaseDisplayCopies()
{
    m_displayCopies.removeIf([](const auto& copy) { return copy.value().written; });
}

void Icons::removeStaleThumbnails()
{
    for (const QString& thumbnail : std::as_const(m_staleThumbnails))
        QFile::remove(thumbnail);
    m_staleThumbnails.clear();
}

Icons::~Icons()
{
    removeStaleThumbnails();
}

namespace {
// The stored file decoded at most at `ceiling`, its shape kept.
QImage decodeWithin(const QString& path, const QSize& ceiling)
{
    QImageReader reader(path);
    ImageHelpers::decodePNGDirectly(reader);
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.width() > ceiling.width() || stored.height() > ceiling.height()))
        reader.setScaledSize(stored.scaled(ceiling, Qt::KeepAspectRatio));
    // Premultiplied, each slider size is scaled from it by the plain smooth scaler and drawn by a
    // straight blend; a PNG's own format takes the painter's path, which hands every tile's rows
    // to worker threads at each step.
    QImage image = reader.read();
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}
} // namespace

void Icons::setResizeCeiling(const QSize& ceiling)
{
    if (ceiling == m_resizeCeiling)
        return;
    m_resizeCeiling = ceiling;
    m_resizeSources.clear();
    if (!ceiling.isValid()) {
        removeStaleThumbnails();
        return;
    }
    // Not only the copies in memory: a closed grid has released those, and the slider's first step
    // would decode every full file on the main thread.
    for (auto path = m_drawnFiles.begin(); path != m_drawnFiles.end();) {
        if (!QFileInfo(*path).isFile()) {
            path = m_drawnFiles.erase(path);
            continue;
        }
        auto promise = std::make_shared<std::promise<QImage>>();
        m_resizeSources.insert(*path, {sourceStamp(*path), promise->get_future().share()});
        m_decoders.start([promise, path = *path, ceiling] { promise->set_value(decodeWithin(path, ceiling)); });
        ++path;
    }
}

bool Icons::resizeCopiesReady() const
{
    return std::all_of(m_resizeSources.cbegin(), m_resizeSources.cend(), [](const ResizeSource& source) {
        return source.image.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

QImage Icons::resizeSource(const QString& path, const QString& stamp)
{
    const auto ahead = m_resizeSources.constFind(path);
    if (ahead != m_resizeSources.constEnd() && ahead->source == stamp)
        return ahead->image.get();
    const QImage image = decodeWithin(path, m_resizeCeiling);
    ++m_resizeDecodesOnMainThread;
    std::promise<QImage> kept;
    kept.set_value(image);
    m_resizeSources.insert(path, {stamp, kept.get_future().share()});
    return image;
}

struct Icons::Decoded {
    QString stamp;
    QSize stored;
    QImage image;
    // Kept as the path's drawn-size copy: false for an image read whole (no smaller than drawn).
    bool kept = false;
    bool written = false;
    QString thumbnail;
};

namespace {
// Reads `reader`'s file at `scaled`: its drawn-size copy `thumbnail` when that is of this version of
// the file, else the file itself, whose copy is then written there. Any thread.
void readScaled(QImageReader& reader, const QString& thumbnail, const QString& stamp, const QSize& scaled,
                QImage& image, bool& written)
{
    if (!thumbnail.isEmpty()) {
        QImageReader small(thumbnail);
        ImageHelpers::decodePNGDirectly(small);
        if (small.text(SourceKey) == stamp && small.size() == scaled) {
            image = small.read();
            written = !image.isNull();
        }
    }
    if (image.isNull()) {
        reader.setScaledSize(scaled);
        image = reader.read();
        if (image.isNull())
            return;
        if (!thumbnail.isEmpty() && QDir().mkpath(QFileInfo(thumbnail).absolutePath())) {
            // Only a speed-up: a copy that can't be written is simply made again next time.
            QImage tagged = image;
            tagged.setText(SourceKey, stamp);
            QByteArray png;
            QBuffer buffer(&png);
            written =
                buffer.open(QIODevice::WriteOnly) && tagged.save(&buffer, "PNG") && WholeFile::write(thumbnail, png);
        }
    }
    // In the format the tiles draw in: a tile shows this very image instead of a copy of it.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

QImage Icons::currentDisplayCopy(const QString& path, const QSize& pixels) const
{
    const auto copy = m_displayCopies.constFind(path);
    if (copy == m_displayCopies.constEnd() || !copy->stored.isValid() || copy->source != sourceStamp(path))
        return {};
    const QSize scaled = copy->stored.scaled(pixels.boundedTo(copy->stored), Qt::KeepAspectRatio);
    return copy->image.size() == scaled ? copy->image : QImage();
}

void Icons::keepDisplayCopy(const QString& path, const QString& stamp, const QSize& stored, const QImage& image,
                            bool written, const QString& thumbnail)
{
    // Kept at one size only: a copy of another size (an earlier icon size) goes.
    const auto earlier = m_displayCopies.constFind(path);
    if (earlier != m_displayCopies.constEnd() && earlier->image.size() != image.size())
        forgetDisplayCopies(path);
    if (written)
        m_staleThumbnails.remove(thumbnail);
    m_displayCopies.insert(path, {stamp, stored, image, written});
}

QImage Icons::readForDisplay(const QString& path, const QSize& pixels)
{
    const QString stamp = sourceStamp(path);
    const auto copy = m_displayCopies.constFind(path);
    const bool current = copy != m_displayCopies.constEnd() && copy->source == stamp;
    // While the file is unchanged its size is known from its copy: reading the header opens the
    // file and asks the image formats, at every step of the slider.
    std::optional<QImageReader> reader;
    const auto open = [&]() -> QImageReader& {
        if (!reader) {
            reader.emplace(path);
            ImageHelpers::decodePNGDirectly(*reader);
        }
        return *reader;
    };
    const QSize stored = current ? copy->stored : open().size();
    if (!pixels.isValid() || !stored.isValid() ||
        (pixels.width() >= stored.width() && pixels.height() >= stored.height()))
        return open().read();
    const QSize scaled = stored.scaled(pixels.boundedTo(stored), Qt::KeepAspectRatio);

    if (current && copy->image.size() == scaled)
        return copy->image;

    // While the slider moves, each size is scaled from the copy at its largest size; nothing is
    // written for sizes that last a moment.
    if (m_resizeCeiling.isValid() && scaled.width() <= m_resizeCeiling.width() &&
        scaled.height() <= m_resizeCeiling.height()) {
        const QImage large = resizeSource(path, stamp);
        if (!large.isNull()) {
            const QImage image =
                large.size() == scaled ? large : large.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const auto earlier = m_displayCopies.constFind(path);
            if (earlier != m_displayCopies.constEnd() && earlier->image.size() != scaled)
                forgetDisplayCopies(path);
            m_displayCopies.insert(path, {stamp, stored, image, false});
            return image;
        }
    }

    const QString thumbnail = thumbnailFile(path, scaled);
    QImage image;
    bool written = false;
    readScaled(open(), thumbnail, stamp, scaled, image, written);
    if (!image.isNull())
        keepDisplayCopy(path, stamp, stored, image, written, thumbnail);
    return image;
}

void Icons::readForDisplayLater(const QString& path, const QSize& pixels, const Arrival& arrived)
{
    auto waiting = m_arriving.find(path);
    if (waiting != m_arriving.end()) {
        waiting->arrivals.append({pixels, arrived});
        return;
    }
    m_arriving.insert(path, {pixels, {{pixels, arrived}}});
    // The copy's file name needs the stored size, known only once the worker has read the header.
    const QString thumbnailSample = thumbnailFile(path, QSize(1, 1));
    const QString thumbnailFolder = thumbnailSample.isEmpty() ? QString() : m_thumbnailPath;
    m_arrivalDecoders.start([this, path, pixels, thumbnailFolder] {
        Decoded decoded;
        decoded.stamp = sourceStamp(path);
        QImageReader reader(path);
        ImageHelpers::decodePNGDirectly(reader);
        decoded.stored = reader.size();
        if (!decoded.stored.isValid() ||
            (pixels.width() >= decoded.stored.width() && pixels.height() >= decoded.stored.height())) {
            decoded.image = reader.read();
        } else {
            const QSize scaled = decoded.stored.scaled(pixels.boundedTo(decoded.stored), Qt::KeepAspectRatio);
            if (!thumbnailFolder.isEmpty())
                decoded.thumbnail = thumbnailFileIn(thumbnailFolder, path, scaled);
            readScaled(reader, decoded.thumbnail, decoded.stamp, scaled, decoded.image, decoded.written);
            decoded.kept = !decoded.image.isNull();
        }
        QMetaObject::invokeMethod(
            &m_arrivalContext, [this, path, decoded] { displayCopyArrived(path, decoded); }, Qt::QueuedConnection);
    });
}

void Icons::displayCopyArrived(const QString& path, const Decoded& decoded)
{
    const Arriving arriving = m_arriving.take(path);
    // A file rewritten meanwhile: those waiting read the new one themselves, as do those who asked
    // for another size while this one was read.
    const bool current = decoded.stamp == sourceStamp(path);
    if (current && decoded.kept)
        keepDisplayCopy(path, decoded.stamp, decoded.stored, decoded.image, decoded.written, decoded.thumbnail);
    for (const auto& [pixels, arrived] : arriving.arrivals)
        arrived(current && pixels == arriving.pixels ? decoded.image : QImage());
}

QImage Icons::getIcon(const GridAction& action, const QSize& pixels)
{
    return getIcon(action, pixels, Arrival());
}

QImage Icons::getIcon(const GridAction& action, const QSize& pixels, const Arrival& arrived)
{
    // Looked up once: this runs for every grid action the database reads.
    const ActionFilePtr actionFile = action.actionFile();
    const bool folderOrApp = actionFile && GridAction::isFolderOrAppType(action.type());

    QString candidate;
    if (!action.bundledIcon().isNull()) {
        candidate = applicationImagePath(action.bundledIcon());
    } else {
        if (actionFile && actionFile->isBundle() && action.usingDefaultIcon() && !folderOrApp &&
            !actionFile->useSelectedItemNameAndIcon())
            return actionFile->icon();
        candidate = fullPath(action.aId());
    }

    if (QFileInfo(candidate).isFile()) {
        if (pixels.isValid())
            m_drawnFiles.insert(candidate);
        // While the slider moves, sizes come from the copy decoded ahead, at once.
        if (arrived && pixels.isValid() && !m_resizeCeiling.isValid()) {
            const QImage ready = currentDisplayCopy(candidate, pixels);
            if (!ready.isNull())
                return ready;
            readForDisplayLater(candidate, pixels, arrived);
            return QImage();
        }
        // A file that doesn't decode counts as missing.
        const QImage stored = readForDisplay(candidate, pixels);
        if (!stored.isNull())
            return stored;
    }

    if (folderOrApp || (actionFile && actionFile->useSelectedItemNameAndIcon()))
        return action.isReferencedPathMissing() ? actionIcon(actionFile) : itemIcon(action, actionFile);
    return actionIcon(actionFile);
}

void Icons::updateOutdatedActionIcons()
{
    Log::info(QStringLiteral("Updating action icons"));
    const QList<GridActionPtr> actions = GridDatabase::sharedGridDatabase().getAllActions();
    for (const GridActionPtr& action : actions) {
        if (!action->usingDefaultIcon())
            continue;
        deleteIcon(action->aId());
        saveIcon(getIcon(*action), action->aId());
    }
    ActionLibraryHooks::shared().rebuildGrid();
}
