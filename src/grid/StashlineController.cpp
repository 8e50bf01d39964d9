/*
 * Keeps the user's shelves of files: loads them from the defaults, presents them as grid tiles,
 * fills them from drops and drags their files out again. Index 0 of the list is the empty tile,
 * which is never saved. Tiles carry ids that are positions at the last rebuild, while tokens name
 * a shelf through later changes, so work that ends later holds a token and looks the index up
 * again. An addition passes from a receiver to filesArrived() and addURLsToStashline(), has its
 * thumbnail drawn on a pool thread, and changes the list back on the controller's thread.
 */
#include "StashlineController.h"

#include "ActionLayer.h"
#include "Bookmarks.h"
#include "BundleImages.h"
#include "DirectoryLocations.h"
#include "Leftovers.h"
#include "EventsHandlerHooks.h"
#include "EventsView.h"
#include "GeometryHelpers.h"
#include "GridCellHooks.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridEventsWindow.h"
#include "GridHooks.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "Log.h"
#include "ModifierKeys.h"
#include "PasteboardFiles.h"
#include "QuickLook.h"
#include "Scheduler.h"
#include "TaskEngineHooks.h"
#include "UserDefaults.h"
#include "VisibleNames.h"
#include "Workspace.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace {
// Keys of the saved records, so renaming one would cut off shelves already stored. "data" and
// "type" belong to each entry of "items", the others to the shelf itself.
const QString TitleKey = QStringLiteral("title");
const QString ItemsKey = QStringLiteral("items");
const QString CopyKey = QStringLiteral("copy");
const QString LockedKey = QStringLiteral("locked");
const QString IconKey = QStringLiteral("icon");
const QString DataKey = QStringLiteral("data");
const QString TypeKey = QStringLiteral("type");

// The empty tile's entry keeps this token for the life of the list.
constexpr quint64 PlaceholderToken = 1;

QString deletionFailure(const QString& path)
{
    return QStringLiteral("Error deleting temp file promise directory at path %1\n%2")
        .arg(path, QStringLiteral("The folder could not be removed completely."));
}

// A blank value: absent, an empty string or an empty collection.
bool isBlank(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return value.toMap().isEmpty();
    default:
        return false;
    }
}

// Links are not entered, so a link to a parent folder can't make this run forever. It stops at the
// first failure and leaves the partial copy for moveItem() to remove.
bool copyRecursively(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    if (!info.isDir() || info.isSymLink())
        return QFile::copy(source, target);
    if (!QDir().mkdir(target))
        return false;
    const QDir folder(source);
    // Hidden and system entries must be listed: moveItem() deletes the source after the copy, and
    // whatever was left out would be lost.
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!copyRecursively(folder.filePath(entry), QDir(target).filePath(entry)))
            return false;
    }
    return true;
}

// Renames; across file systems copies, then deletes the original only once the copy is whole.
bool moveItem(const QString& source, const QString& target, QString* error)
{
    // Checked before anything is written, because the clean-up after a failed copy removes the
    // whole target and must not hit a folder that was there before.
    if (QFileInfo::exists(target)) {
        *error = QStringLiteral("An item with that name already exists.");
        return false;
    }
    const QFileInfo info(source);
    if (!info.isDir() || info.isSymLink()) {
        // QFile::rename() falls back to copying across file systems by itself; QDir::rename() does
        // not, hence the separate way for folders below.
        QFile file(source);
        if (file.rename(target))
            return true;
        *error = file.errorString();
        return false;
    }
    if (QDir().rename(source, target))
        return true;
    if (!copyRecursively(source, target)) {
        Leftovers::removeTree(target);
        *error = QStringLiteral("The folder could not be copied.");
        return false;
    }
    Leftovers::removeTree(source);
    return true;
}

// A null image gives empty data. The shelf is then saved without a usable icon, and
// prepareStashline() shows the general picture for it.
QByteArray pngData(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}
} // namespace

// One addition's wait for the files of its drop: each addition has its own, so that overlapping
// additions keep their own state.
class StashlineController::PasteboardReceiver : public QObject, public PasteboardFilesReceiver {
public:
    PasteboardReceiver(StashlineController* controller, Addition addition, PasteboardData pasteboard)
        : m_controller(controller), m_addition(std::move(addition)), m_pasteboard(std::move(pasteboard))
    {
    }

    void pasteboardFilesArrived(const QStringList& paths, bool fromPromise, bool copyOnlyTypes) override
    {
        // Handed over before the receiver is dropped, since the pasteboard data belongs to the
        // receiver.
        m_controller->filesArrived(m_addition, paths, fromPromise, copyOnlyTypes, m_pasteboard);
        m_controller->dropReceiver(this);
    }

    // Nothing has been added at this point, so giving up the receiver is all that a failed drop
    // needs.
    void failedToRetrievePasteboardFiles() override { m_controller->dropReceiver(this); }

private:
    StashlineController* m_controller;
    Addition m_addition;
    PasteboardData m_pasteboard;
};

StashlineController& StashlineController::sharedStashlineController()
{
    // Kept for the life of the process: thumbnails drawn on other threads report back to it.
    static StashlineController* const instance = new StashlineController;
    return *instance;
}

StashlineController::StashlineController()
{
    // Icon decoding shares the cores with the rest of the program and whatever else the machine runs.
    m_iconDecoders.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    // The decoding happens at a rebuild; idle threads would only hold their stacks until the next one.
    m_iconDecoders.setExpiryTimeout(Icons::DecoderExpiryMs);
}

StashlineController::~StashlineController() = default;

// --- Hooks -------------------------------------------------------------------------------------------

void StashlineController::fillHooks()
{
    // The hooks keep this bare pointer, which holds because the shared controller is never
    // deleted. clearHooks() empties the same set, so a hook added here needs its line there.
    StashlineController* stashline = this;
    GridControllerHooks& grid = GridControllerHooks::shared();
    grid.prepareStashline = [stashline] { return stashline->prepareStashline(); };
    grid.setStashlineLayer = [stashline](const std::shared_ptr<ActionLayer>& tile) {
        stashline->setStashlineLayer(tile);
    };
    grid.stashlineDragInProgress = [stashline] { return stashline->dragInProgress(); };
    EventsView::PressHooks& presses = EventsView::pressHooks();
    presses.stashlineMouseDown = [stashline](QMouseEvent* event) { stashline->mouseDown(event->position()); };
    presses.stashlineMouseDragged = [stashline](QMouseEvent* event) { stashline->mouseDragged(event->position()); };
    GridCellHooks::shared().isStashlineLocked = [stashline](qint64 id) {
        return stashline->isStashlineLockedWithaId(id);
    };
    GridHooks::shared().removeStashlineItems = [stashline](qint64 id, bool removeTempFiles) {
        stashline->removeItems(id, removeTempFiles);
    };
    EventsHandlerHooks& events = EventsHandlerHooks::shared();
    events.setLastDragFromWithinQuorvane = [stashline](bool within) {
        stashline->setLastDragFromWithinQuorvane(within);
    };
    events.addStashlineItemsFromPasteboard = [stashline](const PasteboardData& pasteboard, qint64 id) {
        stashline->addItemsFromPasteboard(pasteboard, id);
    };
    events.openStashlineItem = [stashline](qint64 id) { stashline->openItem(id); };
    events.lastStashlineIdDraggedFrom = [stashline] { return stashline->lastStashlineIdDraggedFrom(); };
    TaskEngineHooks::shared().addStashlineItems = [stashline](const std::optional<QStringList>& paths) {
        stashline->addItemsViaAPI(paths);
    };
}

void StashlineController::clearHooks()
{
    GridControllerHooks& grid = GridControllerHooks::shared();
    grid.prepareStashline = nullptr;
    grid.setStashlineLayer = nullptr;
    grid.stashlineDragInProgress = nullptr;
    EventsView::pressHooks().stashlineMouseDown = nullptr;
    EventsView::pressHooks().stashlineMouseDragged = nullptr;
    GridCellHooks::shared().isStashlineLocked = nullptr;
    GridHooks::shared().removeStashlineItems = nullptr;
    EventsHandlerHooks& events = EventsHandlerHooks::shared();
    events.setLastDragFromWithinQuorvane = nullptr;
    events.addStashlineItemsFromPasteboard = nullptr;
    events.openStashlineItem = nullptr;
    events.lastStashlineIdDraggedFrom = nullptr;
    TaskEngineHooks::shared().addStashlineItems = nullptr;
}

// --- Records and lifecycle ----------------------------------------------------------------------

void StashlineController::loadFromDefaults()
{
    m_lastSaved = UserDefaults::standard().arrayForKey(DefaultsKey);
    m_stashlines.clear();
    // Index 0 must exist before any shelf is appended: the tests for an index above 0 in this
    // class rely on it to tell shelves from the empty tile.
    m_stashlines.append(Shelf{PlaceholderToken, {}, {}});
    qsizetype skipped = 0;
    for (const QVariant& entry : std::as_const(m_lastSaved)) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            // Skipped entries also disappear from the defaults at the next save, which writes only
            // the shelves in memory.
            ++skipped;
            continue;
        }
        // Each load gives out new tokens, so an addition or drag that still holds a token from
        // before the reload finds no shelf and ends without a change.
        m_stashlines.append(Shelf{m_nextToken++, entry.toMap(), {}});
    }
    if (skipped > 0)
        Log::warning(QStringLiteral("Skipped %1 saved Stash Line entries that are not records").arg(skipped));
    m_loaded = true;
}

QList<GridActionPtr> StashlineController::prepareStashline()
{
    // The list in memory keeps its tokens unless the saved list changed behind this controller.
    if (!m_loaded || UserDefaults::standard().arrayForKey(DefaultsKey) != m_lastSaved)
        loadFromDefaults();
    decodeIcons();
    m_stashLineGridActions.clear();
    m_gridTokens.clear();
    for (qsizetype i = 0; i < m_stashlines.size(); ++i) {
        Shelf& shelf = m_stashlines[i];
        auto action = std::make_shared<GridAction>();
        if (i == 0) {
            action->setName(QStringLiteral("Stash Line"));
            action->setServicesKey(ModifierKeys::shortcutLabel(ModifierKey::Command, u'D'));
            action->setIcon(BundleImages::imageNamed(QStringLiteral("stashline")));
        } else {
            // Items are counted from the record, not from resolved addresses, so an item whose
            // file is gone still counts: two entries read "2 Items" even if one no longer
            // resolves.
            const qsizetype count = shelf.record.value(ItemsKey).toList().size();
            // The title is a file's name or a dragged text's first words: shown as what is in it.
            action->setName(count < 2 ? VisibleNames::oneLine(shelf.record.value(TitleKey).toString())
                                      : QStringLiteral("%1 Items").arg(count));
            // Storing the general picture in the shelf also stops decodeIcons() from trying
            // unreadable icon data again at each rebuild.
            if (shelf.icon.isNull())
                shelf.icon = BundleImages::imageNamed(QStringLiteral("stashline"));
            action->setIcon(shelf.icon);
        }
        action->setType(GridActionType);
        // With two shelves the ids are BaseActionId, BaseActionId + 1 and BaseActionId + 2.
        // m_gridTokens is filled in the same order, so tokenForId() can lead from an id to its
        // shelf even after the list has shifted.
        action->setAId(BaseActionId + i);
        action->setCategory(SpecialCategoryId);
        m_stashLineGridActions.append(action);
        m_gridTokens.append(shelf.token);
    }
    return m_stashLineGridActions;
}

void StashlineController::decodeIcons()
{
    // These pointers lead into m_stashlines, so the list must not grow, shrink or be reassigned
    // before the wait at the end of this method.
    QList<Shelf*> undecoded;
    for (qsizetype i = 1; i < m_stashlines.size(); ++i) {
        if (m_stashlines[i].icon.isNull())
            undecoded.append(&m_stashlines[i]);
    }
    if (undecoded.isEmpty())
        return;
    // A launch with many shelves would otherwise spend most of its time decoding PNGs one by one:
    // they are decoded on the pool's threads and this one at once, each shelf by whoever takes it.
    std::atomic<qsizetype> next = 0;
    // The atomic counter hands each index to exactly one thread, so the icons are written without
    // a lock. The locals are captured by reference and stay alive only because this method waits
    // for the pool.
    const auto decode = [&undecoded, &next] {
        for (qsizetype k = next++; k < undecoded.size(); k = next++)
            undecoded[k]->icon = decodedIcon(undecoded[k]->record.value(IconKey).toByteArray());
    };
    // This thread takes a share as well: with 3 icons and a limit of 4 there are 2 helpers, and
    // with a single icon none.
    const int helpers = int(std::min<qsizetype>(m_iconDecoders.maxThreadCount(), undecoded.size() - 1));
    for (int i = 0; i < helpers; ++i)
        m_iconDecoders.start(decode);
    decode();
    // The pool runs nothing else, so its tasks have started or are about to.
    m_iconDecoders.waitForDone();
}

QImage StashlineController::decodedIcon(const QByteArray& data)
{
    // The icons are saved as PNG; naming the format spares probing every image plugin for it.
    QImage image = QImage::fromData(data, "PNG");
    // Data that is not PNG gets a second try with the format detected; if that fails too, the
    // result is null and the caller picks a replacement.
    return image.isNull() ? QImage::fromData(data) : image;
}

void StashlineController::saveStashlines()
{
    UserDefaults& defaults = UserDefaults::standard();
    const QVariantList list = records();
    if (list.isEmpty())
        defaults.removeObjectForKey(DefaultsKey);
    else
        defaults.setObject(list, DefaultsKey);
    defaults.synchronize();
    // Read back instead of copied from the list above: prepareStashline() compares this with what
    // the defaults return, and a difference in form alone would cause a reload and new tokens.
    m_lastSaved = defaults.arrayForKey(DefaultsKey);
}

QVariantList StashlineController::records() const
{
    QVariantList list;
    list.reserve(m_stashlines.size());
    // Starts at 1 to leave out the empty tile, which loadFromDefaults() creates anew.
    for (qsizetype i = 1; i < m_stashlines.size(); ++i)
        list.append(m_stashlines[i].record);
    return list;
}

qint64 StashlineController::lastStashlineGridActionId() const
{
    // Counts the tiles of the last rebuild with the empty one included: 3 tiles end at
    // BaseActionId + 2. Before the first rebuild the result lies one below BaseActionId.
    return qint64(m_stashLineGridActions.size()) + BaseActionId - 1;
}

qint64 StashlineController::numStashlines() const
{
    return m_stashLineGridActions.size();
}

// Gives -1 for no shelf and 0 for the empty tile. Callers that accept the empty tile test for less
// than 0, those that need a real shelf for 0 or less.
int StashlineController::indexOfToken(quint64 token) const
{
    if (token == 0)
        return -1;
    for (qsizetype i = 0; i < m_stashlines.size(); ++i) {
        if (m_stashlines[i].token == token)
            return int(i);
    }
    return -1;
}

quint64 StashlineController::tokenForId(qint64 id) const
{
    // Ids outside the last built grid give 0, which indexOfToken() treats as no token.
    const qint64 index = id - BaseActionId;
    return index >= 0 && index < m_gridTokens.size() ? m_gridTokens[index] : 0;
}

// Null for the empty tile, an unknown id or a shelf removed since the last rebuild. The pointer
// leads into the list and holds only until the list changes.
const StashlineController::Shelf* StashlineController::shelfForId(qint64 id) const
{
    const int index = indexOfToken(tokenForId(id));
    return index > 0 ? &m_stashlines[index] : nullptr;
}

// Entries without bookmark data or with a bookmark that gives no valid address are left out, so
// the result can be shorter than the number of items in the record.
QList<QUrl> StashlineController::resolvedUrls(const QVariantMap& record)
{
    QList<QUrl> urls;
    const QVariantList items = record.value(ItemsKey).toList();
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        if (!map.contains(DataKey))
            continue;
        const QUrl url = Bookmarks::urlFromBookmark(map.value(DataKey).toByteArray());
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

qint64 StashlineController::numItemsAtStashlineWithaId(qint64 id) const
{
    const Shelf* shelf = shelfForId(id);
    return shelf ? shelf->record.value(ItemsKey).toList().size() : 0;
}

QList<QUrl> StashlineController::urlsForStashlineWithaId(qint64 id) const
{
    const Shelf* shelf = shelfForId(id);
    return shelf ? resolvedUrls(shelf->record) : QList<QUrl>();
}

void StashlineController::openItem(qint64 id)
{
    for (const QUrl& url : urlsForStashlineWithaId(id))
        Workspace::openURL(url);
    // Closes the grid even when no item could be resolved and nothing was opened.
    if (GridController* grid = GridController::getGridController())
        grid->closeGrid();
}

void StashlineController::showInFinder(qint64 id)
{
    Workspace::revealFiles(urlsForStashlineWithaId(id));
}

void StashlineController::removeStashlinePromisedFilesDir()
{
    // As long as a shelf is saved, its files may lie in the promised-files folder, so the folder
    // is emptied only when the defaults hold none.
    if (!isBlank(UserDefaults::standard().objectForKey(DefaultsKey)))
        return;
    const QString folder = DirectoryLocations::filePromiseDirectory();
    const QDir promised(folder);
    const QStringList entries =
        promised.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString path = promised.filePath(entry);
        // A link is removed itself; what it points at is left alone.
        if (!Leftovers::removeTree(path))
            Log::error(deletionFailure(folder));
    }
}

// --- Additions ----------------------------------------------------------------------------------

void StashlineController::addItemsFromPasteboard(const PasteboardData& pasteboard, qint64 stashLineId)
{
    Addition addition;
    addition.generation = m_generation;
    // The empty tile's id is matched directly, so it does not depend on m_gridTokens. For other
    // ids the token is fixed now, because a rebuild during the wait for files could give the id to
    // another shelf.
    addition.targetToken = stashLineId == BaseActionId ? PlaceholderToken : tokenForId(stashLineId);
    if (addition.targetToken == 0 || indexOfToken(addition.targetToken) < 0)
        return;
    addition.fromWithinQuorvane = m_lastDragFromWithinQuorvane;
    if (addition.fromWithinQuorvane)
        addition.mergeSourceToken = m_dragToken;

    auto receiver = std::make_unique<PasteboardReceiver>(this, addition, pasteboard);
    PasteboardReceiver* raw = receiver.get();
    // Listed before the files are asked for: they can arrive within that call, and dropReceiver()
    // finds the receiver only in this list. If it was dropped there, the second drop below finds
    // nothing and does no harm.
    m_receivers.push_back(std::move(receiver));
    const std::shared_ptr<PasteboardFiles> files = PasteboardFiles::create();
    files->setDelegate(raw);
    files->getFilesFromDraggingPasteboard(pasteboard);
    // Plain files have arrived by now; a drop without any never will.
    if (!files->isWaiting())
        dropReceiver(raw);
}

void StashlineController::dropReceiver(PasteboardReceiver* receiver)
{
    for (auto it = m_receivers.begin(); it != m_receivers.end(); ++it) {
        if (it->get() == receiver) {
            // It may be the caller: deleted once the call has returned.
            it->release()->deleteLater();
            m_receivers.erase(it);
            return;
        }
    }
}

void StashlineController::filesArrived(Addition addition, const QStringList& paths, bool fromPromise,
                                       bool copyOnlyTypes, const PasteboardData& pasteboard)
{
    if (paths.isEmpty())
        return;
    QList<QUrl> urls;
    if (fromPromise) {
        // One file that can't be moved gives up the whole drop, so no shelf with only some of the
        // promised files comes about.
        const std::optional<QList<QUrl>> moved = moveTempPromisedFilesToContainer(paths);
        if (!moved) {
            Log::error(QStringLiteral("Failed to move promised files"));
            return;
        }
        urls = *moved;
    } else {
        const QStringList files = pasteboard.filenames();
        if (!files.isEmpty()) {
            for (const QString& file : files)
                urls.append(QUrl::fromLocalFile(file));
        } else if (!pasteboard.string().isNull()) {
            Log::info(QStringLiteral("string only"));
        } else {
            return;
        }
    }
    addURLsToStashline(std::move(addition), urls, QFileInfo(paths.first()).fileName(), copyOnlyTypes);
}

std::optional<QList<QUrl>> StashlineController::moveTempPromisedFilesToContainer(const QStringList& paths)
{
    // Asked for once per call, so the files of one drop end up together in one folder, which
    // removeShelfAt() can later have deleted as a whole.
    const QString folder = DirectoryLocations::uniquePromisedFilesSubDirectory();
    if (folder.isEmpty())
        return std::nullopt;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
        QString error;
        if (!moveItem(path, target, &error)) {
            Log::error(QStringLiteral("Error moving temp promised file %1 to %2\n%3").arg(path, folder, error));
            return std::nullopt;
        }
        urls.append(QUrl::fromLocalFile(target));
    }
    return urls;
}

void StashlineController::addItemsViaAPI(const std::optional<QStringList>& paths)
{
    m_lastDragFromWithinQuorvane = false;
    if (!paths || paths->isEmpty())
        return;
    Addition addition;
    addition.generation = m_generation;
    // Aimed at the empty tile, so these paths always form a new shelf and never join an existing
    // one.
    addition.targetToken = PlaceholderToken;
    QList<QUrl> urls;
    for (const QString& path : *paths)
        urls.append(QUrl::fromLocalFile(path));
    addURLsToStashline(std::move(addition), urls, QFileInfo(paths->first()).fileName(), false);
}

void StashlineController::addURLsToStashline(Addition addition, const QList<QUrl>& urls, const QString& title,
                                             bool copyOnlyTypes)
{
    const int index = indexOfToken(addition.targetToken);
    if (index < 0)
        return;
    QList<QUrl> all = urls;
    bool copy = copyOnlyTypes;
    bool locked = false;
    if (index > 0) {
        const QVariantMap& record = m_stashlines[index].record;
        // New addresses come first, then those of the shelf that still resolve: 2 files dropped on
        // a shelf of 3 with one unresolvable entry make 4 items. The title comes from the new
        // drop, the lock stays as it was, and the copy flag stays on once set.
        all += resolvedUrls(record);
        copy = record.value(CopyKey).toBool() || copyOnlyTypes;
        locked = record.value(LockedKey).toBool();
    }
    QVariantList items;
    items.reserve(all.size());
    for (const QUrl& url : std::as_const(all)) {
        QVariantMap item{{TypeKey, QStringLiteral("url")}};
        const QByteArray data = Bookmarks::getBookmarkData(url);
        // Without a bookmark the entry holds just its type: it still counts as an item, but
        // resolvedUrls() passes over it.
        if (!data.isEmpty())
            item.insert(DataKey, data);
        items.append(item);
    }
    addition.recordWithoutIcon = {{ItemsKey, items}, {TitleKey, title}, {CopyKey, copy}, {LockedKey, locked}};

    ++m_pendingAdditionCount;
    // The task works on copies of the addresses and the addition and never touches the shelf list.
    // The queued call brings the image back to the controller's thread, where the list is changed.
    QThreadPool::globalInstance()->start([this, all, addition] {
        const QImage image = generateThumbnail(all);
        QMetaObject::invokeMethod(
            this, [this, addition, image] { generateThumbnailCompleted(addition, image); }, Qt::QueuedConnection);
    });
}

QImage StashlineController::generateThumbnail(const QList<QUrl>& urls)
{
    return QuickLook::generateThumbnail(urls);
}

void StashlineController::generateThumbnailCompleted(const Addition& addition, const QImage& image)
{
    // Must come before the count goes down: reset() has already set the count to 0, so with two
    // additions pending their late results would otherwise take it to -2.
    if (addition.generation != m_generation)
        return;
    --m_pendingAdditionCount;
    const int index = indexOfToken(addition.targetToken);
    // The shelf went while its thumbnail was drawn: it is not made again.
    if (index < 0)
        return;
    QVariantMap record = addition.recordWithoutIcon;
    record.insert(IconKey, pngData(image));
    // A drop on the empty tile makes a new shelf right after it, so the newest stands first. An
    // existing shelf keeps its place and token, and its empty icon makes the next rebuild decode
    // the new thumbnail.
    if (index == 0)
        m_stashlines.insert(1, Shelf{m_nextToken++, record, {}});
    else
        m_stashlines[index] = Shelf{addition.targetToken, record, {}};

    // Items dragged from another shelf leave it as a drop elsewhere would: unless it is locked.
    if (addition.fromWithinQuorvane && addition.mergeSourceToken != addition.targetToken) {
        // Looked up after the insertion above, which moves each shelf along by one. A source that
        // has gone in the meantime gives -1 and is passed over.
        const int source = indexOfToken(addition.mergeSourceToken);
        if (source > 0) {
            const QVariantMap& sourceRecord = m_stashlines[source].record;
            // The key has to be present and false: a record that says nothing about locking is
            // kept.
            if (sourceRecord.contains(LockedKey) && !sourceRecord.value(LockedKey).toBool())
                m_stashlines.removeAt(source);
        }
    }
    saveStashlines();
    Scheduler::shared().callAfter(
        RebuildAfterAdditionDelay, [this] { callPrepareGrid(); }, this);
}

void StashlineController::callPrepareGrid() const
{
    if (GridController* grid = GridController::getGridController())
        grid->prepareGrid();
}

// --- Locking and removal ------------------------------------------------------------------------

void StashlineController::setStashlineLockingWithaId(qint64 id, bool locked)
{
    const int index = indexOfToken(tokenForId(id));
    if (index <= 0)
        return;
    m_stashlines[index].record.insert(LockedKey, locked);
    // Saving also updates m_lastSaved, so the rebuild that follows keeps the list in memory and
    // its tokens.
    saveStashlines();
    callPrepareGrid();
}

bool StashlineController::isStashlineLockedWithaId(qint64 id) const
{
    const Shelf* shelf = shelfForId(id);
    return shelf && shelf->record.value(LockedKey).toBool();
}

void StashlineController::removeItems(qint64 id, bool removeTempFiles)
{
    const int index = indexOfToken(tokenForId(id));
    // The empty tile stays: it is not a shelf.
    if (index <= 0)
        return;
    removeShelfAt(index, removeTempFiles);
}

void StashlineController::removeShelfAt(int index, bool removeTempFiles)
{
    QStringList folders;
    // Collected while the record still exists, each folder once: three files in two folders lead
    // to two checks below.
    for (const QUrl& url : resolvedUrls(m_stashlines[index].record)) {
        const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Gone from the list first, so that the folder check sees only the other shelves.
    m_stashlines.removeAt(index);
    // Files elsewhere on the disk are not at risk from this flag, since the check deletes only
    // folders within the promised-files directory.
    if (removeTempFiles) {
        for (const QString& folder : std::as_const(folders))
            removeTempPromiseFileDirIfNeeded(folder);
    }
    saveStashlines();
}

void StashlineController::removeTempPromiseFileDirIfNeeded(const QString& folder)
{
    // The canonical path is empty for something that does not exist, which ends the check below.
    // The added slash matters: with /p/files as the directory, neither /p/files itself nor
    // /p/files-old passes, but /p/files/a does.
    const QString promised = QFileInfo(DirectoryLocations::filePromiseDirectory()).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // Strictly inside the promised-files folder, wherever links lead.
    if (promised.isEmpty() || canonical.isEmpty() || !canonical.startsWith(promised + QLatin1Char('/')))
        return;
    const QString prefix = canonical + QLatin1Char('/');
    // One item of another shelf in this folder, at any depth, or the folder itself as an item, is
    // enough to keep it.
    for (qsizetype i = 1; i < m_stashlines.size(); ++i) {
        for (const QUrl& url : resolvedUrls(m_stashlines[i].record)) {
            const QString item = QFileInfo(url.toLocalFile()).canonicalFilePath();
            if (item == canonical || item.startsWith(prefix))
                return;
        }
    }
    if (!Leftovers::removeTree(canonical))
        Log::error(deletionFailure(canonical));
}

void StashlineController::removeStashlines()
{
    m_dragInProgress = false;
    // Removes at index 1 until just the empty tile is left. Each round checks its folders against
    // the shelves that remain, so a folder shared by several goes with the last of them.
    while (m_stashlines.size() > 1)
        removeShelfAt(1, true);
    callPrepareGrid();
}

// --- Drag out -----------------------------------------------------------------------------------

void StashlineController::mouseDown(const QPointF& location)
{
    // Lets go of the tile of an earlier press first. Otherwise a press on empty space followed by
    // a movement could drag that old tile, since mouseDragged() asks for m_actionLayer.
    cleanUp();
    m_mouseDownPoint = location;
    if (!m_eventsView)
        return;
    const auto tile = std::dynamic_pointer_cast<ActionLayer>(m_eventsView->getActiveLayer(location));
    if (tile && !m_dragInProgress && tile->gridAction() && tile->gridAction()->type() == GridActionType) {
        m_currentGridAction = tile->gridAction();
        m_actionLayer = tile;
    }
}

void StashlineController::mouseDragged(const QPointF& location)
{
    if (m_dragInProgress || !m_actionLayer || !m_currentGridAction || !m_eventsView)
        return;
    // Shorter movements still belong to a click, and the press stays armed for the next movement.
    if (GeometryHelpers::distanceBetweenPoints(location, m_mouseDownPoint) < float(DragThreshold))
        return;
    const qint64 id = m_currentGridAction->aId();
    const quint64 token = tokenForId(id);
    const int index = indexOfToken(token);
    // The empty tile can't be dragged.
    if (index <= 0)
        return;

    // Set before the drag starts its event loop, where further mouse movements could otherwise
    // start a second drag from here.
    m_dragInProgress = true;
    m_eventsView->setCancelEnterGridEditMode(true);
    // Cleared before exec(): a drop on this program can set it through its hook while the drag
    // runs, and draggingEnded() reads it afterwards.
    m_lastDragFromWithinQuorvane = false;
    m_lastStashlineIdDraggedFrom = id;
    m_dragToken = token;

    const QImage image = m_actionLayer->dragImageWithHighlight(false);
    const QPointF origin = calculateDragImageOrigin(location);
    const QPointF pointer = pointInRootLayer(location);
    // Height in points, not pixels, to match the layer coordinates. With the pointer 27 right of
    // the origin and 45 above it, an image 100 points high gets the hot spot (27, 55).
    const double imageHeight = image.height() / image.devicePixelRatio();
    // Qt places the image by the pointer's spot in it, counted from its top-left.
    const QPoint hotSpot = QPointF(pointer.x() - origin.x(), imageHeight - (pointer.y() - origin.y())).toPoint();

    // Belongs to the drag from setMimeData() on. Before that it is read once more below, to tell
    // the grid what is being dragged.
    auto* mime = new QMimeData;
    mime->setUrls(resolvedUrls(m_stashlines[index].record));
    // The tiles are enabled for the shelf's own items from the start, not for the last drag seen.
    if (GridController* grid = GridController::getGridController()) {
        grid->setLastDragSender(
            PasteboardData::fromMimeData(mime, sourceOperationMask(), true, PasteboardData::Reading::TypesOnly));
        grid->disableOrEnableActionLayersAsNeeded();
    }

    // The drag runs the event loop until it ends; the shelf is found again by its token afterwards.
    QPointer<QDrag> drag = new QDrag(m_eventsView);
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(hotSpot);
    // Has to listen before exec(), because the answer may arrive while the drag's event loop is
    // running.
    std::unique_ptr<DropAnswer> answer = DropAnswer::listen();
    const Qt::DropAction operation = drag->exec(sourceOperationMask(), Qt::CopyAction);
    // Dropped in this program, whose own handling gave the operation.
    if (drag && drag->target())
        answer.reset();
    // The program that took the drop may read its addresses after the drag has ended here.
    if (drag) {
        QDrag* ended = drag;
        Scheduler::shared().callAfter(
            DragDataLifetime, [ended] { ended->deleteLater(); }, ended);
    }
    draggingEnded(operation, std::move(answer));
}

// Goes from the events view over global coordinates to the grid's background view and into its
// layer space. Without a grid or a view the point comes back unchanged.
QPointF StashlineController::pointInRootLayer(const QPointF& location) const
{
    const GridController* grid = GridController::getGridController();
    LayerHostWidget* host = grid ? grid->gridBackgroundView() : nullptr;
    if (!host || !m_eventsView)
        return location;
    return host->toLayerSpace(host->mapFromGlobal(m_eventsView->mapToGlobal(location)));
}

QPointF StashlineController::calculateDragImageOrigin(const QPointF& location) const
{
    const QPointF pointer = pointInRootLayer(location);
    if (!m_actionLayer)
        return pointer;
    const QPointF inCell = m_actionLayer->convertPointFromLayer(pointer, nullptr) - m_actionLayer->bounds().topLeft();
    // With the pointer at (200, 300) and (20, 30) inside the tile, the origin is (173, 255), that
    // is 7 left of the tile's corner and 15 below it.
    return QPointF(pointer.x() - (inCell.x() + 7), pointer.y() - (inCell.y() + 15));
}

Qt::DropActions StashlineController::sourceOperationMask() const
{
    // Goes by m_dragToken, so mouseDragged() has to set that before it asks. A shelf marked for
    // copying never offers move or link, whatever the target would prefer.
    const int index = indexOfToken(m_dragToken);
    if (index > 0 && m_stashlines[index].record.value(CopyKey).toBool())
        return Qt::CopyAction;
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

void StashlineController::draggingEnded(Qt::DropAction operation, std::unique_ptr<DropAnswer> answer)
{
    // Dropped on another shelf, which takes the items and removes this one itself.
    if (m_lastDragFromWithinQuorvane) {
        cleanUp();
        return;
    }
    // Held in a local, as the answer may come after another drag has replaced m_dragToken.
    const quint64 token = m_dragToken;
    // Ended before the end is reported, so that the grid no longer counts this drag.
    cleanUp();
    // The drag watch does not see the program's own drags: their end is reported to the strip.
    if (const auto& mouseUp = GridControllerHooks::shared().mouseUp)
        mouseUp();
    if (operation == Qt::IgnoreAction)
        return;
    // Without an answer to wait for, the reported operation decides alone: anything but an ignored
    // drop counts as taken.
    if (!answer) {
        removeDroppedShelf(token);
        return;
    }
    // Holds a value if the target has answered already; an empty one means the answer is still to
    // come.
    if (const std::optional<bool> took = answer->tookItems()) {
        if (*took)
            removeDroppedShelf(token);
        return;
    }
    // The target answers once it has done with the items; once their data is gone it can't take them.
    DropAnswer* waiting = answer.release();
    waiting->setParent(this);
    // If no answer comes within DragDataLifetime, the object is deleted with its connection and
    // the shelf stays.
    connect(waiting, &DropAnswer::answered, this, [this, token, waiting](bool tookItems) {
        if (tookItems)
            removeDroppedShelf(token);
        waiting->deleteLater();
    });
    Scheduler::shared().callAfter(
        DragDataLifetime, [waiting] { waiting->deleteLater(); }, waiting);
}

void StashlineController::removeDroppedShelf(quint64 token)
{
    // The shelf may have been removed or moved while the drop was being answered, so its place is
    // looked up anew.
    const int index = indexOfToken(token);
    if (index <= 0)
        return;
    const QVariantMap& record = m_stashlines[index].record;
    // Whatever the drop did, the files stay where they are.
    if (record.contains(LockedKey) && !record.value(LockedKey).toBool()) {
        // The record is a reference into the list and must not be used after this call.
        removeShelfAt(index, false);
        Scheduler::shared().callAfter(
            RebuildAfterDragOutDelay, [this] { callPrepareGrid(); }, this);
    }
}

void StashlineController::cleanUp()
{
    // With the grid closed during the drag, its events window may still be up and is hidden here;
    // an open grid keeps it. m_dragToken stays, because a drop on another shelf still needs it as
    // the source.
    GridController* grid = GridController::getGridController();
    if (grid && !grid->isGridOpen() && grid->gridEventsWindow())
        grid->gridEventsWindow()->hide();
    m_dragInProgress = false;
    m_actionLayer.reset();
}

void StashlineController::reset()
{
    // Makes results of thumbnails still being drawn count as outdated when they arrive.
    ++m_generation;
    m_pendingAdditionCount = 0;
    // Released for later deletion instead of destroyed here, since a receiver may be further up
    // the call stack.
    for (auto& receiver : m_receivers)
        receiver.release()->deleteLater();
    m_receivers.clear();
    m_stashlines.clear();
    m_gridTokens.clear();
    m_stashLineGridActions.clear();
    m_lastSaved.clear();
    // Makes the next prepareStashline() read the defaults again, even if they equal the emptied
    // m_lastSaved.
    m_loaded = false;
    m_stashlineLayer.reset();
    m_actionLayer.reset();
    m_currentGridAction.reset();
    m_dragToken = 0;
    m_dragInProgress = false;
    m_lastDragFromWithinQuorvane = false;
    m_lastStashlineIdDraggedFrom = 0;
}
