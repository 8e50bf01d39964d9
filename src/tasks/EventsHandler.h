#pragma once

#include "GridAction.h"
#include "PasteboardData.h"
#include "PasteboardFilesReceiver.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class PasteboardFiles;
class Task;

// Decides whether a grid tile takes what is dragged over it or a click, and carries out drops and
// clicks: a task for the tile's action with the event "dragged" or "clicked", or a hand-over to the
// special tiles ("Add to Grid", the Stash Line) and to the built-in sharing actions. The grid's
// events view owns one; calls upward go through EventsHandlerHooks.
//
// A tile whose folder or application is missing gets its question mark (GridAction::showQuestionMark)
// instead of a task, and the grid stays open.
class EventsHandler : public QObject, public PasteboardFilesReceiver {
    Q_OBJECT
public:
    explicit EventsHandler(QObject* parent = nullptr);
    ~EventsHandler() override;

    // The drop is copy-only; set by the events view for each drop.
    bool copyActivated() const { return m_copyActivated; }
    void setCopyActivated(bool copyActivated) { m_copyActivated = copyActivated; }
    // The held modifier word ("Option", "Command", "Shift", "Control"); cleared once a task is made.
    QString keyModifier() const { return m_keyModifier; }
    void setKeyModifier(const QString& keyModifier) { m_keyModifier = keyModifier; }
    // The tile of the file drop waiting for its paths.
    GridActionPtr gridAction() const { return m_gridAction; }
    // The last drop and its types.
    const PasteboardData& pasteBoard() const { return m_pasteBoard; }
    QStringList pasteboardTypes() const { return m_pasteboardTypes; }

    // Tests, without side effects.
    bool canHandleFileDragWithTypes(const QStringList& types, const GridActionPtr& gridAction) const;
    bool canHandleTextDragWithTypes(const QStringList& types, const GridActionPtr& gridAction) const;
    bool canHandleDragForAction(const GridActionPtr& gridAction, const PasteboardData& pasteboard,
                                bool fromWithinQuorvane) const;
    // The same, from within the program when the drag started here.
    bool canHandleDragForAction(const GridActionPtr& gridAction, const PasteboardData& dragSender) const;
    bool addToGridCanHandlePasteboard(const PasteboardData& pasteboard) const;
    bool canHandleClickForAction(const GridActionPtr& gridAction) const;

    void performActionDrag(const GridActionPtr& gridAction, const PasteboardData& pasteboard, bool fromWithinQuorvane);
    void performActionDrag(const GridActionPtr& gridAction, const PasteboardData& dragSender);
    void pasteboardFilesArrived(const QStringList& paths, bool fromPromise, bool copyOnlyTypes) override;
    // Folders and applications become tiles; action scripts and bundles go to the installer.
    void addItemsToGrid(const QStringList& paths);
    void performActionClick(const GridActionPtr& gridAction);
    // Answers the task that was started, or null when none was.
    std::shared_ptr<Task> createTaskForAction(const GridActionPtr& gridAction, const std::optional<QStringList>& items,
                                              const QString& eventType);

    // How long after a drop on "Add to Grid" its items are added, in seconds (the grid closes first).
    static constexpr double AddToGridDelay = 0.3;

private:
    bool m_copyActivated = false;
    QString m_keyModifier;
    GridActionPtr m_gridAction;
    QStringList m_pasteboardTypes;
    PasteboardData m_pasteBoard;
    // The file drop still waiting for promised files; a newer drop cancels it.
    std::weak_ptr<PasteboardFiles> m_pasteboardFiles;
};
