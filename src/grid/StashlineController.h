#pragma once

#include "DropAnswer.h"
#include "EventsView.h"
#include "GridAction.h"
#include "PasteboardData.h"
#include "PasteboardFilesReceiver.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ActionLayer;

// The Stash Line: shelves in the grid's special section that hold files dropped on them until they
// are opened or dragged out again. The shelves are saved in the user defaults under "StashLines" in
// display order; each is a record {"title", "items" [{"data": file reference, "type": "url"}], "copy",
// "locked", "icon" (PNG)}. The grid shows the empty tile (id StashlineBaseActionId) followed by one tile
// per shelf (id StashlineBaseActionId + k for the k-th shelf).
//
// In memory every shelf carries a token that stays its own while the program runs: grid ids are
// mapped to tokens through the latest rebuild, and work that finishes later (an addition waiting for
// its thumbnail, a drag out, the source of a merge) holds a token, so that saves and removals in
// between can't make it reach another shelf. The list keeps the empty tile's placeholder at index 0.
// Main thread only, except the thumbnails, which are drawn on a thread of their own.
class StashlineController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 BaseActionId = 100000;
    static constexpr double RebuildAfterAdditionDelay = 0.2;
    static constexpr double RebuildAfterDragOutDelay = 0.3;
    static constexpr double DragThreshold = 10;
    // How long a drag's data outlives the drag, for the program that took it.
    static constexpr double DragDataLifetime = 60;
    static inline const QString DefaultsKey = QStringLiteral("StashLines");
    static inline const QString GridActionType = QStringLiteral("Stash Line");

    static StashlineController& sharedStashlineController();
    ~StashlineController() override;

    // Joins the grid, the events view, the drop handling, the task engine and the grid actions to this
    // controller through their hooks; clearHooks() empties those entries again.
    void fillHooks();
    void clearHooks();

    // --- Records and lifecycle ----------------------------------------------------------------
    // Re-reads the saved shelves (the list in memory, with its tokens, stays when the saved list is
    // the one last written here) and answers the grid actions, the empty tile first.
    QList<GridActionPtr> prepareStashline();
    // Writes every shelf to "StashLines" and flushes.
    void saveStashlines();
    const QList<GridActionPtr>& stashLineGridActions() const { return m_stashLineGridActions; }
    qint64 lastStashlineGridActionId() const;
    qint64 numStashlines() const;
    qint64 numItemsAtStashlineWithaId(qint64 id) const;
    // The saved records, in order (without the placeholder).
    QVariantList records() const;
    // Opens each item in its default application, then closes the grid.
    void openItem(qint64 id);
    // Shows the items that still exist selected in the file manager.
    void showInFinder(qint64 id);
    // At launch: with no shelf saved, empties the promised-files folder.
    void removeStashlinePromisedFilesDir();
    const std::shared_ptr<ActionLayer>& stashlineLayer() const { return m_stashlineLayer; }
    void setStashlineLayer(const std::shared_ptr<ActionLayer>& layer) { m_stashlineLayer = layer; }

    // --- Additions ------------------------------------------------------------------------------
    // A drop on a Stash Line tile; the empty tile makes a new shelf.
    void addItemsFromPasteboard(const PasteboardData& pasteboard, qint64 stashLineId);
    // A new shelf from the paths a script collected; none or no path adds nothing.
    void addItemsViaAPI(const std::optional<QStringList>& paths);
    bool lastDragFromWithinQuorvane() const { return m_lastDragFromWithinQuorvane; }
    void setLastDragFromWithinQuorvane(bool value) { m_lastDragFromWithinQuorvane = value; }
    // Moves promised files into a new "QvFilePromise-" folder of the promised-files folder; answers
    // their new addresses, or none when one could not be moved (those moved before stay there).
    static std::optional<QList<QUrl>> moveTempPromisedFilesToContainer(const QStringList& paths);
    // The stacked thumbnail of a shelf (any thread).
    static QImage generateThumbnail(const QList<QUrl>& urls);
    // Additions whose thumbnail is still being drawn.
    int pendingAdditions() const { return m_pendingAdditionCount; }

    // --- Drag out, locking and removal ----------------------------------------------------------
    EventsView* eventsView() const { return m_eventsView; }
    void setEventsView(EventsView* view) { m_eventsView = view; }
    // The events view's left presses and drags (window coordinates of the events view).
    void mouseDown(const QPointF& location);
    void mouseDragged(const QPointF& location);
    // Where the drag image's bottom-left lies from the pointer (y up), so that the image starts 7 points
    // left of and 15 points below the tile as it lies under the pointer.
    QPointF calculateDragImageOrigin(const QPointF& location) const;
    // The operations a drag out of the shelf offers.
    Qt::DropActions sourceOperationMask() const;
    // How a drag out ended: the operation Qt reports and, for a drop on another program, that
    // program's own answer, which may come later and decides whether the shelf goes. Without an
    // answer to hear the operation decides.
    void draggingEnded(Qt::DropAction operation, std::unique_ptr<DropAnswer> answer = nullptr);
    void cleanUp();
    bool dragInProgress() const { return m_dragInProgress; }
    qint64 lastStashlineIdDraggedFrom() const { return m_lastStashlineIdDraggedFrom; }
    const QPointF& mouseDownPoint() const { return m_mouseDownPoint; }
    const std::shared_ptr<ActionLayer>& actionLayer() const { return m_actionLayer; }
    // The addresses a drag out of the shelf carries (what still resolves, in order).
    QList<QUrl> urlsForStashlineWithaId(qint64 id) const;

    void setStashlineLockingWithaId(qint64 id, bool locked);
    bool isStashlineLockedWithaId(qint64 id) const;
    // Removes one shelf; with removeTempFiles, also its folders of promised files that no other shelf
    // uses. The caller rebuilds the grid.
    void removeItems(qint64 id, bool removeTempFiles);
    // Deletes a folder that lies inside the promised-files folder and holds no other shelf's item.
    void removeTempPromiseFileDirIfNeeded(const QString& folder);
    // Removes every shelf, then rebuilds the grid.
    void removeStashlines();

    // Drops the list in memory, tokens and pending work; the next rebuild reads the saved list afresh.
    // Tests use it between cases.
    void reset();

private:
    struct Shelf {
        quint64 token = 0;
        // Empty for the placeholder.
        QVariantMap record;
        // The tile's icon decoded from the record, once.
        QImage icon;
    };
    struct Addition {
        quint64 generation = 0;
        quint64 targetToken = 0; // PlaceholderToken: a new shelf
        quint64 mergeSourceToken = 0;
        bool fromWithinQuorvane = false;
        QVariantMap recordWithoutIcon;
    };
    class PasteboardReceiver;

    StashlineController();
    void loadFromDefaults();
    // Decodes the saved icons of the shelves that have none in memory yet.
    void decodeIcons();
    static QImage decodedIcon(const QByteArray& data);
    int indexOfToken(quint64 token) const;
    quint64 tokenForId(qint64 id) const;
    // The shelf behind a grid id of the latest rebuild; null for the empty tile or a shelf gone since.
    const Shelf* shelfForId(qint64 id) const;
    static QList<QUrl> resolvedUrls(const QVariantMap& record);
    void filesArrived(Addition addition, const QStringList& paths, bool fromPromise, bool copyOnlyTypes,
                      const PasteboardData& pasteboard);
    void addURLsToStashline(Addition addition, const QList<QUrl>& urls, const QString& title, bool copyOnlyTypes);
    void generateThumbnailCompleted(const Addition& addition, const QImage& image);
    void removeShelfAt(int index, bool removeTempFiles);
    // After its items were dropped elsewhere: the shelf goes unless it is locked.
    void removeDroppedShelf(quint64 token);
    void callPrepareGrid() const;
    // A point of the events view in the grid's root layer space (y up).
    QPointF pointInRootLayer(const QPointF& location) const;
    void dropReceiver(PasteboardReceiver* receiver);

    QList<Shelf> m_stashlines;
    // The grid's Stash Line ids of the latest rebuild, by index, as tokens.
    QList<quint64> m_gridTokens;
    QList<GridActionPtr> m_stashLineGridActions;
    // The list as this controller last wrote or read it.
    QVariantList m_lastSaved;
    bool m_loaded = false;
    // 0 stands for none and 1 for the placeholder.
    quint64 m_nextToken = 2;
    std::shared_ptr<ActionLayer> m_stashlineLayer;
    std::vector<std::unique_ptr<PasteboardReceiver>> m_receivers;
    int m_pendingAdditionCount = 0;
    // Bumped by reset(), so that thumbnails of earlier work are dropped.
    quint64 m_generation = 0;
    // Decodes saved icons while the main thread waits for them; nothing else runs on it.
    QThreadPool m_iconDecoders;

    QPointer<EventsView> m_eventsView;
    QPointF m_mouseDownPoint;
    std::shared_ptr<ActionLayer> m_actionLayer;
    GridActionPtr m_currentGridAction;
    quint64 m_dragToken = 0;
    bool m_dragInProgress = false;
    bool m_lastDragFromWithinQuorvane = false;
    qint64 m_lastStashlineIdDraggedFrom = 0;
};
