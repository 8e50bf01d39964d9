#pragma once

#include "Layer.h"
#include "TransparentWindow.h"

class LayerHostWidget;
class ScreenTopDragView;

// The strip's window: a transparent panel above everything (level 126) that never takes the focus.
// Its content view shows the strip's image in one layer; the drop area lies over it. It lets the
// mouse through until the strip is shown.
class ScreenTopDragWindow : public TransparentWindow {
    Q_OBJECT
public:
    static constexpr double HideGridAfterDragExitedDelay = 0.8;

    explicit ScreenTopDragWindow(QWidget* parent = nullptr);

    LayerHostWidget* layerView() const { return m_layerView; }
    ScreenTopDragView* dragView() const { return m_dragView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LayerHostWidget* m_layerView = nullptr;
    ScreenTopDragView* m_dragView = nullptr;
};
