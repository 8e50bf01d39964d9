#include "StatusItem.h"

#include "DetectMouseChangedScreen.h"
#include "GridBackground.h"
#include "GridController.h"
#include "ScreenCoordinates.h"
#include "ScreenHelpers.h"
#include "StatusItemView.h"
#include "StatusItemWindow.h"
#include "TrayWatch.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

namespace {
// Points on the left and bottom edges are inside, those on the right and top edges are not.
bool pointInRect(const QPointF& p, const QRectF& r)
{
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

// An item of a top bar: the point just under it is on the screen (a frame at y = 0 is none at all).
// An item in the lower half of the screen (a panel along the bottom): the point just above it is.
bool trustedFrame(const QRectF& frame, const QRectF& screen)
{
    if (frame.isEmpty())
        return false;
    if (frame.y() != 0 && pointInRect(QPointF(frame.x(), frame.y() - 5), screen))
        return true;
    const QPointF centre = frame.center();
    return pointInRect(centre, screen) && centre.y() < screen.y() + screen.height() / 2 &&
           pointInRect(QPointF(frame.x(), frame.y() + frame.height() + 5), screen);
}

// Qt shows a tray icon on X11 through a top-level widget of its own, named so; the program has one icon.
QWidget* trayIconWidget()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->internalWinId())
            return widget;
    }
    return nullptr;
}

WId trayIconWindow()
{
    QWidget* widget = trayIconWidget();
    return widget ? widget->internalWinId() : 0;
}
} // namespace

StatusItem::StatusItem(QObject* parent)
    : QObject(parent), m_detectMouseChangedScreen(std::make_unique<DetectMouseChangedScreen>())
{
    const auto screensChanged = [this] {
        m_detectMouseChangedScreen->setupDetectMouseChangedScreenTimer();
        if (m_window)
            m_window->placeAtTopRight();
    };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, screensChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, screensChanged);
}

StatusItem::~StatusItem()
{
    if (m_trayCheck)
        Scheduler::shared().cancel(m_trayCheck);
    m_trayWatch.reset();
    if (m_window)
        m_view->setParent(nullptr);
    m_window.reset();
    m_statusItem.reset();
    delete m_view;
}

void StatusItem::awakeFromNib()
{
    if (m_view)
        return;
    m_view = new StatusItemView;
    connect(m_view, &StatusItemView::clicked, this, &StatusItem::clicked);
    connect(m_view, &StatusItemView::dragEntered, this, &StatusItem::dragEntered);
    connect(m_view, &StatusItemView::dragExited, this, &StatusItem::dragExited);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        useTray();
    else
        useOwnWindow();
    // A panel may start after the program, or go away; the tray's icon may move within it. The X
    // server tells of both, so nothing needs to run while nothing changes. Made once the icon was
    // asked for, which needs none of it.
    m_trayWatch = TrayWatch::create();
    if (m_trayWatch) {
        connect(m_trayWatch.get(), &TrayWatch::trayManagerChanged, this, &StatusItem::trayManagerChanged);
        connect(m_trayWatch.get(), &TrayWatch::iconWindowChanged, this, &StatusItem::followIconWindow);
        followIconWindow();
    } else {
        m_trayCheck = Scheduler::shared().callEvery(
            TrayCheckInterval, [this] { checkForTray(); }, this);
    }
    m_detectMouseChangedScreen->setupDetectMouseChangedScreenTimer();
}

void StatusItem::checkForTray()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available && !m_statusItem) {
        useTray();
        frameChanged();
    } else if (!available && m_statusItem) {
        useOwnWindow();
        frameChanged();
    } else if (m_statusItem) {
        checkShownFrame();
    }
}

void StatusItem::trayManagerChanged(bool present)
{
    // Qt may not have seen the old manager's window go yet; the X server's report decides.
    if (!present && m_statusItem) {
        useOwnWindow();
        frameChanged();
        return;
    }
    checkForTray();
}

void StatusItem::followIconWindow()
{
    if (!m_statusItem || !m_trayWatch)
        return;
    // The icon counts as shown once it has been drawn in the tray, which takes this thread's turn.
    if (QWidget* widget = trayIconWidget(); widget && widget != m_drawnWidget) {
        m_drawnWidget = widget;
        m_iconDrawn = false;
        widget->installEventFilter(this);
    }
    m_trayWatch->watchIconWindow(trayIconWindow());
    checkShownFrame();
}

void StatusItem::checkShownFrame()
{
    noteIfShown();
    const QRectF frame = shownFrame();
    if (frame != m_lastShownFrame && !m_lastShownFrame.isEmpty())
        frameChanged();
    m_lastShownFrame = frame;
}

void StatusItem::useTray()
{
    if (m_window) {
        m_view->hide();
        m_view->setParent(nullptr);
        m_window.reset();
    }
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setToolTip(QStringLiteral("Quorvane"));
    m_view->setStatusItem(m_statusItem.get());
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, &StatusItem::trayActivated);
    m_statusItem->show();
    m_lastShownFrame = QRectF();
    followIconWindow();
}

void StatusItem::useOwnWindow()
{
    if (m_trayWatch)
        m_trayWatch->watchIconWindow(0);
    m_view->setStatusItem(nullptr);
    m_statusItem.reset();
    m_window = std::make_unique<StatusItemWindow>(m_view);
    connect(m_window.get(), &StatusItemWindow::moved, this, &StatusItem::frameChanged);
    m_window->show();
    noteIfShown();
}

bool StatusItem::isShown() const
{
    if (m_window)
        return m_window->isVisible();
    if (!m_statusItem)
        return false;
    if (m_trayWatch)
        return m_iconDrawn && m_trayWatch->iconWindowEmbedded();
    return !m_statusItem->geometry().isEmpty();
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_drawnWidget && event->type() == QEvent::Paint && !m_iconDrawn) {
        m_iconDrawn = true;
        // After the drawing has ended.
        QMetaObject::invokeMethod(this, &StatusItem::noteIfShown, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void StatusItem::noteIfShown()
{
    if (m_wasShown || !isShown())
        return;
    m_wasShown = true;
    Q_EMIT shown();
}

void StatusItem::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    m_pointerAtActivation = ScreenCoordinates::pointFromQt(QPointF(QCursor::pos()));
    // Left and right clicks are the same to the item; a double click is two clicks.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
        reason == QSystemTrayIcon::DoubleClick)
        Q_EMIT clicked();
}

void StatusItem::dragEntered(const PasteboardData& pasteboard)
{
    if (GridController* controller = GridController::getGridController()) {
        // A services key typed while the drag goes on runs against it.
        controller->setLastDragSender(pasteboard);
        controller->statusItemDragEntered();
    }
}

void StatusItem::dragExited()
{
    if (GridController* controller = GridController::getGridController())
        controller->statusItemDragExited();
}

void StatusItem::frameChanged()
{
    Scheduler::shared().callAfter(
        FrameChangedDelay,
        [] {
            GridController* controller = GridController::getGridController();
            if (!controller)
                return;
            controller->updateGridFrameWithAnimation(false);
            if (controller->gridBackground())
                controller->gridBackground()->setNeedsDisplay();
        },
        this);
}

QRectF StatusItem::shownFrame() const
{
    if (m_statusItem) {
        const QRect geometry = m_statusItem->geometry();
        return geometry.isEmpty() ? QRectF() : ScreenCoordinates::fromQt(QRectF(geometry));
    }
    if (m_window && m_window->isVisible())
        return ScreenCoordinates::fromQt(QRectF(m_window->frameGeometry()));
    return QRectF();
}

std::optional<QRectF> StatusItem::frameOnScreen(QScreen* screen) const
{
    QScreen* mouseScreen = ScreenHelpers::screenMouseIsOn();
    if (!screen)
        screen = mouseScreen;

    QRectF frame = shownFrame();
    if (frame.isEmpty() && m_pointerAtActivation) {
        const QPointF p = *m_pointerAtActivation;
        frame = QRectF(p.x() - EstimateWidth / 2, p.y() - EstimateHeight / 2, EstimateWidth, EstimateHeight);
    }
    if (trustedFrame(frame, ScreenCoordinates::screenFrame(mouseScreen))) {
        m_lastFrame = frame;
        m_lastScreen = screen;
        return frame;
    }
    if (!m_lastFrame.isEmpty() && m_lastScreen == screen)
        return m_lastFrame;

    // With the pointer on no screen at all, the primary screen stands in.
    QRectF screenFrame = ScreenCoordinates::screenFrame(screen ? screen : QGuiApplication::primaryScreen());
    // The estimate stands where an item of the top bar would: inside the screen, under its top edge.
    const QRectF estimate(screenFrame.x() + screenFrame.width() - EstimateRightInset,
                          screenFrame.y() + screenFrame.height() - EstimateHeight, EstimateWidth, EstimateHeight);
    m_lastFrame = QRectF();
    m_lastScreen = screen;
    return estimate;
}
