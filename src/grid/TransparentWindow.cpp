#include "TransparentWindow.h"

#include "PanelWindow.h"
#include "WindowLevel.h"
#include "X11Windows.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>

TransparentWindow::TransparentWindow(const QRect& contentRect, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
    setWindowOpacity(1.0);
    WindowLevel::set(this, WindowLevel::Grid);
    PanelWindow::mark(this);
    if (!contentRect.isNull())
        setGeometry(contentRect);
}

void TransparentWindow::setContentView(QWidget* view)
{
    if (view == m_contentView)
        return;
    delete m_contentView;
    m_contentView = view;
    if (m_contentView) {
        m_contentView->setParent(this);
        m_contentView->setGeometry(rect());
        m_contentView->show();
    }
}

void TransparentWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}

bool TransparentWindow::ignoresMouseEvents() const
{
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void TransparentWindow::setIgnoresMouseEvents(bool ignores)
{
    if (ignoresMouseEvents() == ignores)
        return;
    // Changing window flags hides a shown window; it comes back at once.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowTransparentForInput, ignores);
    if (visible)
        show();
}

void TransparentWindow::clearInputShape()
{
    // A window that took the mouse again gets an input shape of the size it has when it is next made
    // (shown), which a later resize leaves as it is: the part the window grows by would let clicks
    // through. Without a shape of its own the window takes input over whatever size it has.
    X11Windows::clearInputShape(this);
}

void TransparentWindow::releaseWindowBuffers()
{
    if (isVisible() || !testAttribute(Qt::WA_WState_Created))
        return;
    destroy();
}

void TransparentWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showOnAllWorkspaces();
    if (!ignoresMouseEvents())
        clearInputShape();
}

void TransparentWindow::showOnAllWorkspaces()
{
    X11Windows::showOnAllWorkspaces(this);
}
