#include "StatusItem.h"

#include "DetectMouseChangedScreen.h"
#include "GlobalPointer.h"
#include "GridAnimation.h"
#include "GridController.h"
#include "GridEventsWindow.h"
#include "GridTestSupport.h"
#include "GridWindow.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "StatusItemView.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

// On a real X server with a tray host (tests/with-xvfb-tray.sh): the icon sits in the tray and a real
// click on it opens the grid under it.
class StatusItemTrayTest : public GridFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under with-xvfb-tray.sh";
        ASSERT_TRUE(TestEnvironment::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000))
            << "no tray host";
        GridFixture::SetUp();
        // Real windows on a real server: time runs as it does for them.
        Scheduler::shared().useFakeClock(false);
    }

    static void xdotool(const QStringList& arguments)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
    }

    static void saveScreenshot(const QString& name)
    {
        const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder + u'/' + name));
    }

    // Moves the pointer and waits until the X server has it there, so that a click goes where it was
    // aimed.
    static void movePointer(const QPoint& to)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
        EXPECT_TRUE(TestEnvironment::waitUntil([to] {
            const std::optional<GlobalPointer::State> pointer = GlobalPointer::query();
            return pointer && pointer->position == to;
        }));
    }
};

TEST_F(StatusItemTrayTest, TheIconAppearsInTheTrayAndAClickOnItOpensTheGridUnderIt)
{
    storeTiles(2, 7);
    StatusItem item;
    item.awakeFromNib();
    ASSERT_NE(item.statusItem(), nullptr) << "a tray is there";
    EXPECT_EQ(item.window(), nullptr);
    m_controller->setStatusItem(&item);
    // The application hands a click to its delegate, which toggles the grid.
    QObject::connect(&item, &StatusItem::clicked, m_controller.get(), [this] { m_controller->toggleGrid(); });
    m_controller->prepareGrid();

    QSystemTrayIcon* tray = item.statusItem();
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&item, tray] { return item.isShown() && tray->isVisible() && !tray->geometry().isEmpty(); }, 10000))
        << "the icon was not embedded";
    const QRect icon = tray->geometry();
    // trayer runs along the top edge, its icons at the right.
    EXPECT_LT(icon.top(), 30);
    EXPECT_GT(icon.left(), 1000);
    EXPECT_EQ(*item.frameOnScreen(nullptr), ScreenCoordinates::fromQt(QRectF(icon)));

    // Progress shows on the icon in the tray.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTasksOverallProgressUpdated"), nullptr,
                                                         {{QStringLiteral("progress"), 60.0}});
    EXPECT_TRUE(TestEnvironment::waitUntil([&item] { return item.view()->currentAnimationValue() == 60; }));

    const QPoint centre = icon.center();
    movePointer(centre);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(TestEnvironment::waitUntil([this] { return m_controller->isGridOpen(); }, 10000));
    GridWindow* gridWindow = m_controller->gridWindow();
    ASSERT_TRUE(TestEnvironment::waitUntil([gridWindow] { return gridWindow->isVisible(); }, 5000));
    // Past the grid's opening animation.
    const LayerPtr grown = m_controller->gridAnimation()->mainLayer();
    ASSERT_TRUE(grown);
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&grown] {
            return !grown->animationForKey(GridAnimation::TransformKey) &&
                   !grown->animationForKey(GridAnimation::OpacityKey);
        },
        10000));
    saveScreenshot(QStringLiteral("status-item-tray-grid.png"));

    // The grid hangs under the icon: its top edge just below the tray, and the icon's middle over it.
    const QRect grid = gridWindow->frameGeometry();
    EXPECT_GE(grid.right() + 1, centre.x());
    EXPECT_LE(grid.left(), centre.x());
    EXPECT_NEAR(grid.top(), icon.bottom() + 1 - 12, 2);

    // A second click closes it again. The grid's top margin covers the icon's lower half (the grid
    // window stays above the tray), so the click goes to its upper half.
    movePointer(QPoint(centre.x(), icon.top() + 3));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(TestEnvironment::waitUntil([this] { return !m_controller->isGridOpen(); }, 10000));
    m_controller->setStatusItem(nullptr);
}

TEST_F(StatusItemTrayTest, ThePointerIsReadFromTheXServer)
{
    for (const QPoint& p : {QPoint(333, 222), QPoint(1279, 799), QPoint(0, 0)}) {
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        EXPECT_EQ(DetectMouseChangedScreen::mouseLocation(), std::optional<QPoint>(p));
        ASSERT_TRUE(GlobalPointer::query());
        EXPECT_EQ(GlobalPointer::query()->position, p);
    }
    // A button held over no window of this program (here the bare root window) is seen all the same.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("500")});
    struct Case {
        const char* button;
        Qt::MouseButton held;
    };
    for (const Case& c : {Case{"1", Qt::LeftButton}, Case{"2", Qt::MiddleButton}, Case{"3", Qt::RightButton}}) {
        xdotool({QStringLiteral("mousedown"), QLatin1String(c.button)});
        EXPECT_EQ(GlobalPointer::pressedButtons(), Qt::MouseButtons(c.held)) << c.button;
        EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << "Qt alone does not see it";
        xdotool({QStringLiteral("mouseup"), QLatin1String(c.button)});
        EXPECT_EQ(GlobalPointer::pressedButtons(), Qt::NoButton) << c.button;
    }
}

TEST_F(StatusItemTrayTest, TheTrayIconsOwnWindowIsNoWindowOfTheProgramsToKeepTheGridOpen)
{
    StatusItem item;
    item.awakeFromNib();
    ASSERT_NE(item.statusItem(), nullptr);
    QSystemTrayIcon* tray = item.statusItem();
    ASSERT_TRUE(TestEnvironment::waitUntil([tray] { return tray->isVisible() && !tray->geometry().isEmpty(); }, 10000));
    // Qt shows the icon through a top-level widget of its own.
    bool qtWindowShows = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        qtWindowShows = qtWindowShows || window->isVisible();
    EXPECT_TRUE(qtWindowShows);
    EXPECT_TRUE(GridEventsWindow::otherVisibleWindows().isEmpty());
}

TEST_F(StatusItemTrayTest, TheItemFollowsTheTrayThroughTheServersEventsWithoutLookingAgainAndAgain)
{
    // With the clock stopped no repeated look at the tray could run: whatever follows comes from events.
    Scheduler::shared().useFakeClock(true);
    StatusItem item;
    item.awakeFromNib();
    ASSERT_TRUE(item.followsTrayThroughEvents());
    ASSERT_NE(item.statusItem(), nullptr);
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&item] { return item.statusItem() && !item.statusItem()->geometry().isEmpty(); }, 10000))
        << "the icon was not embedded";
    EXPECT_LT(item.statusItem()->geometry().top(), 30) << "the first tray runs along the top";

    // The tray goes away: the item takes its own window.
    const qint64 trayPid = qEnvironmentVariableIntValue("QV_TRAY_PID");
    ASSERT_GT(trayPid, 0) << "run under with-xvfb-tray.sh";
    ASSERT_EQ(::kill(pid_t(trayPid), SIGTERM), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&item] { return item.window() != nullptr; }, 10000))
        << "the item did not leave the tray that went away";
    EXPECT_EQ(item.statusItem(), nullptr);

    // A new tray, along the bottom this time: the item goes back into it, and its frame is the new one.
    QProcess tray;
    tray.start(QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--expand"),
                QStringLiteral("true")});
    ASSERT_TRUE(tray.waitForStarted());
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    // Until the tray takes it, Qt's icon window stands alone at the top left.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&item, screenHeight] { return item.statusItem() && item.statusItem()->geometry().top() > screenHeight - 30; },
        10000))
        << "the icon was not embedded in the new tray";
    EXPECT_EQ(item.window(), nullptr);
    const QRect icon = item.statusItem()->geometry();
    EXPECT_EQ(*item.frameOnScreen(nullptr), ScreenCoordinates::fromQt(QRectF(icon)));
    saveScreenshot(QStringLiteral("status-item-tray-restarted.png"));

    // The tray's window moves: the item sees its icon's new place from the server's report, and the
    // open grid follows it.
    storeTiles(2, 7);
    m_controller->setStatusItem(&item);
    m_controller->prepareGrid();
    m_controller->toggleGrid();
    Scheduler::shared().advance(2);
    GridWindow* gridWindow = m_controller->gridWindow();
    ASSERT_TRUE(m_controller->isGridOpen());
    ASSERT_TRUE(TestEnvironment::waitUntil([gridWindow] { return gridWindow->isVisible(); }, 5000));
    const QRect gridBefore = gridWindow->frameGeometry();
    EXPECT_NEAR(gridBefore.bottom() + 1 - 12, icon.top(), 2) << "on the icon in the bottom tray";
    QByteArray found;
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(tray.processId())});
        ASSERT_TRUE(search.waitForFinished());
        found = search.readAllStandardOutput().trimmed();
    }
    ASSERT_FALSE(found.isEmpty()) << "the tray's window was not found";
    for (const QByteArray& window : found.split('\n'))
        xdotool(
            {QStringLiteral("windowmove"), QString::fromLatin1(window), QStringLiteral("0"), QStringLiteral("300")});
    // The clock moves only for the grid's own delayed move; nothing looks at the tray meanwhile.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [gridWindow, gridBefore] {
            Scheduler::shared().advance(0.05);
            return gridWindow->frameGeometry().topLeft() != gridBefore.topLeft();
        },
        10000))
        << "the grid did not follow the icon";
    const QRect moved = item.statusItem()->geometry();
    EXPECT_LT(moved.top(), 400);
    EXPECT_EQ(*item.frameOnScreen(nullptr), ScreenCoordinates::fromQt(QRectF(moved)));
    const QRect grid = gridWindow->frameGeometry();
    EXPECT_LE(grid.left(), moved.center().x());
    EXPECT_GE(grid.right() + 1, moved.center().x());
    EXPECT_NEAR(grid.top(), moved.bottom() + 1 - 12, 2) << "under the icon, now in the upper half";
    m_controller->closeGrid();
    Scheduler::shared().advance(2);
    m_controller->setStatusItem(nullptr);

    tray.terminate();
    tray.waitForFinished(5000);
}

} // namespace

// The item tells when the user can see it: once the tray has taken the icon's window into its own.
TEST_F(StatusItemTrayTest, TheItemIsShownOnceTheTrayHoldsItsIcon)
{
    StatusItem item;
    int shownCount = 0;
    std::optional<bool> inTrayWhenShown;
    const auto iconInTray = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != QLatin1String("QSystemTrayIconSys") || !widget->internalWinId())
                continue;
            QProcess info;
            info.start(QStringLiteral("xwininfo"),
                       {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(widget->internalWinId())});
            info.waitForFinished(10000);
            const QString text = QString::fromUtf8(info.readAllStandardOutput());
            const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
            const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
            const QString rootId = root.match(text).captured(1);
            const QString parentId = parent.match(text).captured(1);
            return !parentId.isEmpty() && parentId != rootId;
        }
        return false;
    };
    QObject::connect(&item, &StatusItem::shown, [&] {
        ++shownCount;
        inTrayWhenShown = iconInTray();
    });
    item.awakeFromNib();
    ASSERT_NE(item.statusItem(), nullptr) << "a tray is there";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shownCount > 0; }, 10000)) << "never shown";
    EXPECT_TRUE(item.isShown());
    ASSERT_TRUE(inTrayWhenShown.has_value());
    EXPECT_TRUE(*inTrayWhenShown);
    EXPECT_EQ(shownCount, 1);
}
