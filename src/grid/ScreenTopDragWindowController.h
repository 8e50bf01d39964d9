#pragma once

#include "CheckStacksPasteboardWindowController.h"
#include "DragWatch.h"
#include "Layer.h"
#include "Scheduler.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>

#include <memory>

class ScreenTopDragView;
class ScreenTopDragWindow;

// The drop area at the top of the screen, under the status item, that shows while another program
// drags something an action can take; dragging into it opens the grid. The drag watch tells when a
// drag starts and when its button goes up. With "ScreenTopDragEnabled" off nothing shows, but the
// grid controller still learns that a drag runs (globalDragInProgress). The program's own drags
// (tile reordering, shelf drag-out) end through mouseUp(). Main thread only.
class ScreenTopDragWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double OrderOutDelay = 0.2;

    // The system's drag watch unless a test hands in another backend.
    explicit ScreenTopDragWindowController(std::unique_ptr<DragWatchBackend> backend = DragWatch::systemBackend(),
                                           QObject* parent = nullptr);
    ~ScreenTopDragWindowController() override;

    // Places the hidden strip anew with its image (after a change of screens, or of the pointer's
    // screen).
    void setupScreenTopDragWindow();
    // Starts the drag watch; under Wayland there is none and the strip never shows.
    void addMouseDraggedEventMonitor();
    // Shows the strip under the status item, unless the grid is open.
    void showDragWindow();
    void hideDragWindow();
    // Takes the hidden strip off the screen, unless it was shown again meanwhile.
    void orderOutWindow();
    // The end of any drag.
    void mouseUp();
    bool isMouseOverDragArea() const;

    // The strip's frame (y up) on a screen with that frame, for a status item with that frame and a
    // strip of that size: centred on the item, within the screen, along the edge the item is at (the
    // top, or the bottom for a panel along the bottom), inside that edge's panel (inset).
    static QRectF dragWindowFrame(const QRectF& screenFrame, double inset, const QRectF& itemFrame, const QSizeF& size,
                                  bool atBottomEdge = false);

    bool isShowingDragWindow() const { return m_isShowingDragWindow; }
    // Drags from a second, separate pasteboard: none on these desktops.
    bool dragFromitunes() const { return m_dragFromitunes; }
    CheckStacksPasteboardWindowController& checkStacksPasteboardWindowController()
    {
        return m_checkStacksPasteboardWindowController;
    }
    ScreenTopDragWindow* window() const { return m_window.get(); }
    ScreenTopDragView* dragView() const;
    const LayerPtr& dragAreaLayer() const { return m_dragAreaLayer; }
    DragWatch& dragWatch() const { return *m_dragWatch; }

private:
    void dragStarted(const DragStart& start);
    // A drag's types, told as it entered a window of this program: the strip goes when no tile
    // could take it.
    void dragTypesLearned(const QStringList& types);
    void dragEnded();
    void fillHooks();
    void clearHooks();

    std::unique_ptr<DragWatch> m_dragWatch;
    std::unique_ptr<ScreenTopDragWindow> m_window;
    CheckStacksPasteboardWindowController m_checkStacksPasteboardWindowController;
    QSizeF m_dragAreaSize;
    LayerPtr m_dragAreaLayer;
    bool m_isShowingDragWindow = false;
    bool m_dragFromitunes = false;
};
