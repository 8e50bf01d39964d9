#pragma once

#include "GridLayout.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <memory>

class ActionLayer;
class EventsView;
class QMouseEvent;

// Moves a tile within its category by dragging it: 10 points from the press the tile leaves the grid
// and its image follows the pointer above every window, the other tiles of the category slide aside
// to open a gap, and on release the image slides into the gap and the new order is stored as the
// positions, without a rebuild. Qt's implicit grab keeps the pointer with the events view while the
// button is held, so no program sees a drop and no tile lights up or runs. A lost release, a rebuild
// or a close during the move ends it with nothing stored. Main thread only.
class GridDragReorder : public QObject {
    Q_OBJECT
public:
    static constexpr double StartDistance = 10;
    // The drag image's window is narrowed by this much on each side when placing the gap.
    static constexpr double GapInset = 25;

    explicit GridDragReorder(EventsView* eventsView, QObject* parent = nullptr);
    ~GridDragReorder() override;

    // The events view's left presses, movements (with or without the button) and releases.
    void mouseDown(QMouseEvent* event);
    void mouseDragged(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);

    // The index in the category's list where the dragged tile's image now stands, or -1 for no change.
    qsizetype newActionLayerIndex(const QList<ActionLayerPtr>& list) const;
    // The same from the image window's frame in the grid's main layer (y up), before its narrowing.
    static qsizetype newActionLayerIndex(const QList<ActionLayerPtr>& list, const QRectF& dragWindowInMainLayer,
                                         const ActionLayer* dragged, double eventsViewRight);
    // Where the tile's drag image covers the tile exactly, in global screen coordinates (y down).
    QRectF actionLayerScreenFrame() const;
    // After the slide back: the tile shows again and reorder mode ends.
    void cleanUp();

    bool dragInProgress() const { return m_dragInProgress; }
    const std::shared_ptr<ActionLayer>& actionLayer() const { return m_actionLayer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startDrag(const QPointF& globalPosition);
    void moved(const QPointF& globalPosition);
    void endDrag();
    // Ends a move that lost its release, its grid or its window: the old order comes back unsaved.
    void abandonDrag();
    void layoutDestroyed();
    QList<ActionLayerPtr>* categoryList() const;
    void layOut() const;

    QPointer<EventsView> m_eventsView;
    QPointer<GridLayout> m_gridLayout;
    QPointF m_mouseDownPoint;
    std::shared_ptr<ActionLayer> m_actionLayer;
    QList<ActionLayerPtr> m_originalOrder;
    bool m_dragInProgress = false;
    // The button went up (or the move was abandoned): the image is on its way out.
    bool m_released = false;
};
