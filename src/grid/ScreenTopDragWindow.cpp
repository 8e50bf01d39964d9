/*
 * Stacks the strip's widgets: the layer view is the window's content, and the drop view is its
 * child, kept at the same size on each resize.
 */
#include "ScreenTopDragWindow.h"

#include "LayerHostWidget.h"
#include "ScreenTopDragView.h"
#include "WindowLevel.h"

#include <QResizeEvent>

ScreenTopDragWindow::ScreenTopDragWindow(QWidget* parent) : TransparentWindow(QRect(0, 0, 200, 100), parent)
{
    setWindowTitle(QStringLiteral("ScreenTopDragWindow"));
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    WindowLevel::set(this, WindowLevel::ScreenTopStrip);
    setIgnoresMouseEvents(true);
    m_layerView = new LayerHostWidget;
    m_layerView->setAttribute(Qt::WA_TranslucentBackground);
    setContentView(m_layerView);
    // As a child of the layer view it is drawn above it and deleted with it.
    m_dragView = new ScreenTopDragView(m_layerView);
    m_dragView->setGeometry(m_layerView->rect());
}

void ScreenTopDragWindow::resizeEvent(QResizeEvent* event)
{
    TransparentWindow::resizeEvent(event);
    // The drop area covers the whole strip.
    m_dragView->setGeometry(m_layerView->rect());
}
