#pragma once

#include "GridLayout.h"
#include "Layer.h"
#include "PasteboardData.h"
#include "Scheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ActionFile;
class ActionLayer;
class EventsHandler;

// The view over the whole grid, in the grid's events window: every drag meant for the grid comes
// here. It finds the tile under the pointer, lights the tile that takes what is dragged, shows the
// badge of the held modifier key on it, opens the collapsed special-actions section after a hover
// over its toggle, and hands a drop on a taking tile to its EventsHandler. Every drag is accepted
// as a copy towards its source; a drop that no tile takes is refused. Main thread only.
class EventsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double ExpandSpecialActionsWait = 0.6;
    static constexpr double CollapseGridDelay = 0.15;
    static constexpr double CollapseGridDelayFromScreenTop = 0.8;
    static inline const QString SpecialActionsToggleName = QStringLiteral("Special Actions Toggle");
    static inline const QString KeyModifierLayerKey = QStringLiteral("keyModifierLayer");
    static inline const QString ActionLayerKey = QStringLiteral("actionLayer");

    // The toggle's chevrons and the section belong to the toolbar row's part, which fills these in.
    // An empty entry does nothing.
    struct SpecialActionsHooks {
        std::function<void()> animateChevrons;
        std::function<void()> stopAnimatingChevrons;
        std::function<void()> toggleSpecialActionsSection;
    };
    static SpecialActionsHooks& specialActionsHooks();

    explicit EventsView(QWidget* parent = nullptr);
    ~EventsView() override;

    GridLayout* gridLayout() const { return m_gridLayout; }
    void setGridLayout(GridLayout* layout);
    EventsHandler& eventsHandler() const { return *m_eventsHandler; }

    // The layer that stands for a point of the view: the tile for a hit on its label, plus badge
    // or modifier badge; a button or anything else as hit; null over nothing.
    LayerPtr getActiveLayer(const QPointF& point) const;

    void cancelSpecialActionsWait();
    void expandSpecialActionsWaitComplete();
    // Hides the grid a little later unless the drag comes back (the grid controller decides).
    void collapseGrid();

    // Chooses the modifier word from the keys held alone and the action's switches, and badges the
    // tile with its symbol.
    void handleKeyModifiers(const ActionFile* actionFile, const std::shared_ptr<ActionLayer>& tile,
                            Qt::KeyboardModifiers modifiers);
    void addModifier(const QString& symbol, const std::shared_ptr<ActionLayer>& tile);
    void removeModifierFromLayer(const LayerPtr& tile);
    // The tile's badge, or null.
    static LayerPtr keyModifierLayer(const LayerPtr& tile);

    const LayerPtr& lastActiveLayer() const { return m_lastActiveLayer; }
    const QString& currentKeyModifier() const { return m_currentKeyModifier; }
    bool copyActivated() const { return m_copyActivated; }
    bool willHandleItems() const { return m_willHandleItems; }
    bool dragInProgress() const { return m_dragInProgress; }
    bool expandedSpecialActionsViaDrag() const { return m_expandedSpecialActionsViaDrag; }
    void setExpandedSpecialActionsViaDrag(bool expanded) { m_expandedSpecialActionsViaDrag = expanded; }
    bool isWaitingToExpandSpecialActions() const { return m_expandSpecialActionsWaitTimer != 0; }
    // What the drag now over the grid carries, as far as deciding goes; a services key typed during
    // the drag runs against it.
    const PasteboardData& lastDragSender() const { return m_lastDragSender; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void unhighlightLastActiveLayer();

    std::unique_ptr<EventsHandler> m_eventsHandler;
    QPointer<GridLayout> m_gridLayout;
    LayerPtr m_lastActiveLayer;
    QString m_currentKeyModifier;
    PasteboardData m_lastDragSender;
    Scheduler::CallId m_expandSpecialActionsWaitTimer = 0;
    bool m_copyActivated = false;
    bool m_willHandleItems = false;
    bool m_dragInProgress = false;
    bool m_expandedSpecialActionsViaDrag = false;
};
