#pragma once

#include "PasteboardData.h"

#include <QStringList>
#include <QWidget>

// The strip's drop area. A drag that enters it opens the grid (unless it is open already); a drag
// that leaves it asks the grid to close a little later unless the drag has reached the grid or the
// status item. Nothing is ever dropped here, and a click passes through the strip. Main thread only.
class ScreenTopDragView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTopDragView(QWidget* parent = nullptr);

    // The types the strip takes drags of; a trailing "*" stands for any subtype.
    static const QStringList& draggedTypes();
    // Whether a drag carrying these types opens the grid: one of the strip's types and something a
    // tile can take (local files, promised contents, an image or text), and not a type known to be
    // left on the drag by a program that cleans up after itself.
    static bool takesDrag(const QStringList& types);

    // A drag is inside the strip.
    bool isMouseOverDragArea() const { return m_isMouseOverDragArea; }
    // Every drag has ended: none is inside, even if its leaving never reached the view.
    void dragsEnded() { m_isMouseOverDragArea = false; }

Q_SIGNALS:
    // A drag that entered carries nothing the strip takes.
    void dragRefused(const QStringList& types);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void draggingExited();

    bool m_isMouseOverDragArea = false;
};
