/*
 * Answers whether a tile accepts a drag or a click, and carries either out according to the kind
 * of tile. The tests and the drop use the same file and text checks, so both judge an ordinary
 * tile alike. Special tiles go to the hooks or the delayed adding of items; text drops and clicks
 * reach createTaskForAction directly, while file drops first go through PasteboardFiles and come
 * back in pasteboardFilesArrived. A drop leaves its types and, for files, its tile in members that
 * these later steps read.
 */
#include "EventsHandler.h"

#include "ActionFilesController.h"
#include "CollectionHelpers.h"
#include "EventsHandlerHooks.h"
#include "Log.h"
#include "PasteboardFiles.h"
#include "Scheduler.h"
#include "Sound.h"
#include "SpecialGridActions.h"
#include "Task.h"
#include "UserDefaults.h"

#include <QFileInfo>

namespace {
// createTaskForAction compares the event with this value to decide whether items are required.
const QString kDragged = QStringLiteral("dragged");
const QString kClicked = QStringLiteral("clicked");

bool isAddToGrid(const GridActionPtr& gridAction)
{
    return gridAction->aId() == AddToGridActionId;
}

bool isStashline(const GridActionPtr& gridAction)
{
    return gridAction->type() == StashlineActionType;
}

// The special tiles have no action file to ask.
bool isSpecial(const GridActionPtr& gridAction)
{
    return isAddToGrid(gridAction) || isStashline(gridAction);
}

bool hasFileTypes(const QStringList& types)
{
    return CollectionHelpers::containsObjectsIn(PasteboardType::fileTypes(), types);
}

// The action is installed, valid, and the tile's folder or application is there.
ActionFilePtr usableActionFile(const GridActionPtr& gridAction)
{
    // The order matters: a null tile is turned away before it is dereferenced, and a special tile
    // before its action file is asked for.
    if (!gridAction || isSpecial(gridAction) || gridAction->isReferencedPathMissing())
        return nullptr;
    ActionFilePtr actionFile = gridAction->actionFile();
    if (!actionFile || actionFile->metaValidationFailed())
        return nullptr;
    return actionFile;
}
} // namespace

EventsHandler::EventsHandler(QObject* parent) : QObject(parent) {}

EventsHandler::~EventsHandler()
{
    // A pending read has this object as its delegate, so it is cancelled before the object goes.
    // When the weak pointer has expired there is nothing left to cancel.
    if (const auto pending = m_pasteboardFiles.lock())
        pending->cancel();
}

bool EventsHandler::canHandleFileDragWithTypes(const QStringList& types, const GridActionPtr& gridAction) const
{
    const ActionFilePtr actionFile = usableActionFile(gridAction);
    return actionFile && actionFile->handlesFilesDragType() && hasFileTypes(types);
}

bool EventsHandler::canHandleTextDragWithTypes(const QStringList& types, const GridActionPtr& gridAction) const
{
    const ActionFilePtr actionFile = usableActionFile(gridAction);
    // Data holding both text and an image is not taken as text, so a picture dragged along with
    // its address does not start a text task.
    return actionFile && actionFile->handlesTextDragType() && types.contains(PasteboardType::String) &&
           !types.contains(PasteboardType::Image);
}

bool EventsHandler::addToGridCanHandlePasteboard(const PasteboardData& pasteboard) const
{
    // types() lists Filenames only when the data names local files, so a dragged web link stops
    // here.
    if (!pasteboard.types().contains(PasteboardType::Filenames))
        return false;
    const QStringList paths = pasteboard.filenames();
    // One suitable path is enough: a folder among ten pictures makes the whole drop acceptable,
    // and addItemsToGrid sorts the paths later.
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) {
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        // Applications are .desktop files here.
        return info.isDir() || suffix == QLatin1String("desktop") || suffix == QLatin1String("qvbundle") ||
               suffix == QLatin1String("quorvane");
    });
}

bool EventsHandler::canHandleDragForAction(const GridActionPtr& gridAction, const PasteboardData& pasteboard,
                                           bool fromWithinQuorvane) const
{
    if (!gridAction)
        return false;
    const QStringList types = pasteboard.types();
    // A tile being reordered is taken by no tile.
    if (types.contains(PasteboardType::Action))
        return false;
    if (isAddToGrid(gridAction) && addToGridCanHandlePasteboard(pasteboard))
        return true;
    if (isStashline(gridAction) && hasFileTypes(types)) {
        if (!fromWithinQuorvane)
            return true;
        // Items dragged out of a shelf may go to another shelf, not back, nor to the empty tile.
        const qint64 id = gridAction->aId();
        // Shelf ids lie above StashlineBaseActionId, the id of the empty tile. With items dragged
        // out of shelf base + 2, shelf base + 3 accepts them, while base + 2 and base itself do
        // not.
        if (id > StashlineBaseActionId && id != EventsHandlerHooks::shared().callLastStashlineIdDraggedFrom())
            return true;
    }
    // Special tiles not accepted above end here as false, since usableActionFile gives null for
    // them.
    return canHandleFileDragWithTypes(types, gridAction) || canHandleTextDragWithTypes(types, gridAction);
}

bool EventsHandler::canHandleDragForAction(const GridActionPtr& gridAction, const PasteboardData& dragSender) const
{
    return canHandleDragForAction(gridAction, dragSender, dragSender.fromWithinQuorvane());
}

bool EventsHandler::canHandleClickForAction(const GridActionPtr& gridAction) const
{
    if (!gridAction)
        return false;
    // Special tiles are answered before usableActionFile is asked, because it would turn them
    // down.
    if (isSpecial(gridAction))
        return true;
    const ActionFilePtr actionFile = usableActionFile(gridAction);
    return actionFile && actionFile->handlesClicked();
}

void EventsHandler::performActionDrag(const GridActionPtr& gridAction, const PasteboardData& pasteboard,
                                      bool fromWithinQuorvane)
{
    if (!gridAction)
        return;
    // Data and types are stored before any branch, because createTaskForAction, perhaps reached
    // later through pasteboardFilesArrived, reads the types to set OPERATION and dragged_type.
    m_pasteBoard = pasteboard;
    m_pasteboardTypes = pasteboard.types();
    if (UserDefaults::standard().boolForKey(QStringLiteral("PlaySounds")))
        Sound::play(QStringLiteral("GridDrop"));

    const EventsHandlerHooks& hooks = EventsHandlerHooks::shared();
    if (isAddToGrid(gridAction)) {
        hooks.callCloseGrid();
        const QStringList paths = pasteboard.filenames();
        // The lambda holds its own copy of the paths, as the caller's pasteboard may be gone when
        // the delay is over.
        Scheduler::shared().callAfter(
            AddToGridDelay, [this, paths] { addItemsToGrid(paths); }, this);
        return;
    }
    if (isStashline(gridAction)) {
        if (!fromWithinQuorvane)
            hooks.callCloseGrid();
        hooks.callSetLastDragFromWithinQuorvane(fromWithinQuorvane);
        hooks.callAddStashlineItemsFromPasteboard(pasteboard, gridAction->aId());
        return;
    }
    if (canHandleFileDragWithTypes(m_pasteboardTypes, gridAction)) {
        // Only the latest drop may deliver, and to its own tile.
        if (const auto previous = m_pasteboardFiles.lock())
            previous->cancel();
        // pasteboardFilesArrived takes the tile from this member, so it is set before the read
        // starts.
        m_gridAction = gridAction;
        const std::shared_ptr<PasteboardFiles> files = PasteboardFiles::create();
        m_pasteboardFiles = files;
        files->setDelegate(this);
        files->getFilesFromDraggingPasteboard(pasteboard);
        return;
    }
    // Reached only when the file check failed, so a drag carrying both files and text is treated
    // as files if the action takes them.
    if (canHandleTextDragWithTypes(m_pasteboardTypes, gridAction))
        createTaskForAction(gridAction, QStringList{pasteboard.string()}, kDragged);
}

void EventsHandler::performActionDrag(const GridActionPtr& gridAction, const PasteboardData& dragSender)
{
    performActionDrag(gridAction, dragSender, dragSender.fromWithinQuorvane());
}

void EventsHandler::pasteboardFilesArrived(const QStringList& paths, bool fromPromise, bool copyOnlyTypes)
{
    Q_UNUSED(fromPromise)
    Q_UNUSED(copyOnlyTypes)
    const GridActionPtr gridAction = m_gridAction;
    // The tile is null until a first file drop has been accepted.
    if (!gridAction)
        return;
    const ActionFilePtr actionFile = gridAction->actionFile();
    // Sharing actions are handed over through the hooks and get no task, so they must be caught
    // before createTaskForAction.
    if (actionFile && actionFile->isSharingService()) {
        EventsHandlerHooks::shared().callShareItems(paths, gridAction);
        EventsHandlerHooks::shared().callCloseGrid();
        return;
    }
    createTaskForAction(gridAction, paths, kDragged);
}

void EventsHandler::addItemsToGrid(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        // A bundle is a directory too, so its suffix has to be ruled out: "Tools" becomes a tile,
        // "Tools.qvbundle" does not and is left to the controller below.
        const bool folder = info.isDir() && suffix != QLatin1String("qvbundle");
        const bool application = info.isFile() && suffix == QLatin1String("desktop");
        if (!folder && !application)
            continue;
        if (const GridActionPtr gridAction = GridAction::initWithPath(path))
            gridAction->create();
    }
    // This gets the full list, including the paths that have just become tiles.
    ActionFilesController::sharedActionFilesController().addActionBundlesOrScripts(paths);
}

void EventsHandler::performActionClick(const GridActionPtr& gridAction)
{
    if (!gridAction)
        return;
    const EventsHandlerHooks& hooks = EventsHandlerHooks::shared();
    if (isAddToGrid(gridAction)) {
        hooks.callPopupAddActionMenu();
        return;
    }
    // Tested before isStashline, so that a click on the empty tile leads to the welcome window and
    // not to opening a shelf.
    if (gridAction->aId() == StashlineBaseActionId) {
        hooks.callGotoWelcomeSlide(4);
        hooks.callCloseGrid();
        return;
    }
    if (isStashline(gridAction)) {
        hooks.callOpenStashlineItem(gridAction->aId());
        return;
    }
    const ActionFilePtr actionFile = gridAction->actionFile();
    if (actionFile && actionFile->isSharingService()) {
        hooks.callHandleSharingClick(gridAction);
        hooks.callCloseGrid();
        return;
    }
    // A click has no items; nullopt is accepted because only the dragged event demands them.
    createTaskForAction(gridAction, std::nullopt, kClicked);
}

std::shared_ptr<Task> EventsHandler::createTaskForAction(const GridActionPtr& gridAction,
                                                         const std::optional<QStringList>& items,
                                                         const QString& eventType)
{
    // The held key belongs to this drop or click alone, whether or not a task comes of it.
    const QString keyModifier = std::exchange(m_keyModifier, QString());
    if (!gridAction)
        return nullptr;
    // This is a different test from the one in usableActionFile, so a tile that accepted a drop
    // can still be stopped here.
    if (gridAction->isReferencedPathMissingIncludingNetworkVolumes()) {
        gridAction->setShowQuestionMark(true);
        return nullptr;
    }
    // Removes a mark left by an earlier try, now that the path has been found.
    gridAction->setShowQuestionMark(false);

    std::shared_ptr<Task> task = Task::create();
    task->setEvent(eventType);
    task->setGridAction(gridAction);
    // A drop of promised files counts as copy-only even when the events view did not set the flag.
    if (CollectionHelpers::containsObjectsIn(PasteboardType::copyOnlyTypes(), m_pasteboardTypes))
        m_copyActivated = true;

    if (eventType == kDragged) {
        // Missing and empty items are treated alike: no task runs and the grid is not closed from
        // here.
        if (!items || items->isEmpty()) {
            Log::error(QStringLiteral("Error in createTaskForAction: Pasteboard items could not be found"));
            return nullptr;
        }
        task->setItems(*items);
        if (m_copyActivated)
            task->variables().insert(QStringLiteral("OPERATION"), QStringLiteral("NSDragOperationCopy"));
        // Repeats the drop's own check on the stored types: for an action taking both kinds, a
        // drop with a file path and text gives "files".
        task->variables().insert(QStringLiteral("dragged_type"),
                                 canHandleFileDragWithTypes(m_pasteboardTypes, gridAction) ? QStringLiteral("files")
                                                                                           : QStringLiteral("text"));
    }
    if (!keyModifier.isEmpty())
        task->variables().insert(QStringLiteral("KEY_MODIFIERS"), keyModifier);

    // Items and variables are in place before the task runs, and the grid is closed only once it
    // has been started.
    task->run();
    EventsHandlerHooks::shared().callCloseGrid();
    return task;
}
