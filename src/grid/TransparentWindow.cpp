#include "TransparentWindow.h"

#include "PanelWindow.h"
#include "WindowLevel.h"
#include "X11Atoms.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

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
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !testAttribute(Qt::WA_WState_Created))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    xcb_xfixes_set_window_shape_region(connection, xcb_window_t(winId()), XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
    xcb_flush(connection);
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
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t window = xcb_window_t(winId());
    const xcb_atom_t desktopAtom = X11Atoms::intern(connection, "_NET_WM_DESKTOP");
    if (desktopAtom == XCB_ATOM_NONE)
        return;
    const quint32 allDesktops = 0xFFFFFFFF;
    // The property covers a window about to be mapped; a mapped one is moved by asking the root.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    X11Atoms::askWindowManager(connection, window, desktopAtom, {allDesktops, 1, 0, 0, 0}); // from an application
    xcb_flush(connection);
}
