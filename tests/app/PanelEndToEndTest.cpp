// The program's windows on a desktop end to end: which of them a task bar lists, read from the X
// server as each is shown under a window manager, and the status item's icon clicked with either
// button, in the tray and in its own window where no tray runs.
#include "EndToEndSupport.h"

#include "AddActionMenuController.h"
#include "SpecialGridActions.h"
#include "X11Observer.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include <QRegularExpression>

#include <csignal>

namespace {
// A title made of a class's name: one word of joined capitalised parts ("GridWindow").
bool looksLikeAClassName(const QString& title)
{
    static const QRegularExpression className(QStringLiteral("^Q?[A-Z][a-z0-9]+([A-Z][a-z0-9]*)+$"));
    return className.match(title).hasMatch();
}
} // namespace

// Run with openbox (QV_WINDOW_MANAGER=openbox): the window manager lists the windows it manages, and
// every window of the program that it lists is either a panel kept out of task bars and pagers or a
// window with a title a person reads and the program's own class.
class TaskBarEndToEndTest : public EndToEndTest {
protected:
    struct Shown {
        xcb_window_t id;
        QString title;
    };

    // The program's windows the window manager shows now.
    std::vector<Shown> shownWindows(const QProcess& program)
    {
        std::vector<Shown> shown;
        for (const uint32_t id : m_x.clientsStacked()) {
            if (m_x.pid(id) == uint32_t(program.processId()) && m_x.isViewable(id))
                shown.push_back({id, m_x.title(id)});
        }
        return shown;
    }

    bool isPanel(xcb_window_t id)
    {
        return m_x.atomNames(id, "_NET_WM_WINDOW_TYPE") == QStringList{QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")};
    }

    // Every shown window of the program as a task bar sees it; answers the titles of the panels and
    // of the task-bar windows seen. A window that went while it was read (the grid closing) is left
    // out: what was read of it may be partly gone.
    void checkShownWindows(const QProcess& program, QStringList* panels, QStringList* listed)
    {
        for (const Shown& window : shownWindows(program)) {
            const QStringList types = m_x.atomNames(window.id, "_NET_WM_WINDOW_TYPE");
            const QStringList states = m_x.atomNames(window.id, "_NET_WM_STATE");
            const QStringList windowClass = m_x.windowClass(window.id);
            if (!m_x.isViewable(window.id))
                continue;
            SCOPED_TRACE(window.title.toStdString());
            if (types == QStringList{QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")}) {
                EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
                EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")));
                *panels << window.title;
                continue;
            }
            EXPECT_FALSE(window.title.trimmed().isEmpty());
            EXPECT_FALSE(looksLikeAClassName(window.title));
            EXPECT_TRUE(showsTheProgramsIcon(window.id)) << "not the program's icon";
            EXPECT_EQ(windowClass, QStringList({QStringLiteral("quorvane"), QStringLiteral("Quorvane")}));
            *listed << window.title;
        }
    }

    // Whether the window's icon, as task bars read it, is the program's: its first picture is the shipped
    // one at 1x, the same in every opaque pixel.
    bool showsTheProgramsIcon(xcb_window_t id)
    {
        const QImage wanted = QImage(BundleLocator::pathForResource(QStringLiteral("images/quorvane.png")))
                                  .convertToFormat(QImage::Format_ARGB32);
        const int w = wanted.width();
        const int h = wanted.height();
        const std::vector<uint32_t> icon = m_x.property(id, "_NET_WM_ICON", XCB_ATOM_CARDINAL, uint32_t(2 + w * h));
        if (wanted.isNull() || icon.size() < size_t(2 + w * h) || icon[0] != uint32_t(w) || icon[1] != uint32_t(h))
            return false;
        int opaque = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb pixel = wanted.pixel(x, y);
                if (qAlpha(pixel) < 255)
                    continue;
                ++opaque;
                if (icon[size_t(2 + y * w + x)] != pixel)
                    return false;
            }
        }
        return opaque > 0;
    }

    // The program's shown windows that are panels: the grid's two among them.
    bool waitForPanels(const QProcess& program, int count)
    {
        return TestEnvironment::waitUntil(
            [&] {
                int panels = 0;
                for (const Shown& window : shownWindows(program))
                    panels += isPanel(window.id) ? 1 : 0;
                return panels >= count;
            },
            StepTimeoutMs);
    }

    // Opens the grid from a second start and answers its frame once it has grown to its place. Under
    // this window manager a grid opened again sometimes closes at once (its events window loses the
    // focus it was just given): it is then opened once more.
    std::optional<QRect> openGrid()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startAgain({QStringLiteral("--toggle-grid")}) != 0)
                return std::nullopt;
            std::optional<QRect> grid;
            if (!TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs))
                return std::nullopt;
            waitUntilStill(*grid);
            if ((grid = gridWindow()))
                return grid;
        }
        return std::nullopt;
    }

    X11Observer m_x;
};

TEST_F(TaskBarEndToEndTest, TheGridAndTheStatusItemsWindowAreNoTaskBarEntriesAndTheWindowsThatAreHaveReadableTitles)
{
    ASSERT_TRUE(m_x.isConnected());
    ASSERT_TRUE(m_x.hasWindowManager()) << "run with QV_WINDOW_MANAGER=openbox";
    EXPECT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    GridDatabase::sharedGridDatabase().loadDatabase();
    const std::optional<QPoint> gear = gearPlaceInGridWindow();
    ASSERT_TRUE(gear) << "the grid has no gear button";
    GridDatabase::resetSharedGridDatabase();
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());

    QStringList panels;
    QStringList listed;
    // Opened, closed and opened again: the window manager forgets the states of a window it unmaps.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Read while the grid shows from the first look to the last.
        bool read = false;
        for (int attempt = 0; attempt < 3 && !read; ++attempt) {
            ASSERT_TRUE(openGrid()) << "the grid did not open";
            ASSERT_TRUE(waitForPanels(program, 2)) << "the grid and its events window are no panels";
            panels.clear();
            checkShownWindows(program, &panels, &listed);
            read = gridWindow().has_value();
            if (!read)
                TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);
        }
        ASSERT_TRUE(read) << "the grid did not stay open";
        EXPECT_GE(panels.size(), 2);
        screenshot(QStringLiteral("grid-%1").arg(round));
        ASSERT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));
    }

    // The preferences and the About window, from the gear menu, are task-bar windows.
    const auto fromGearMenu = [&](int downs, const QString& title) {
        const std::optional<QRect> grid = openGrid();
        ASSERT_TRUE(grid) << "the grid did not open";
        ASSERT_TRUE(clickForMenu(grid->topLeft() + *gear)) << "the gear menu did not open";
        for (int i = 0; i < downs; ++i)
            xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return windowGeometry(title).has_value(); }, StepTimeoutMs))
            << title.toStdString() << " did not open";
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] {
                for (const Shown& window : shownWindows(program)) {
                    if (QRegularExpression(title).match(window.title).hasMatch())
                        return true;
                }
                return false;
            },
            StepTimeoutMs));
        checkShownWindows(program, &panels, &listed);
    };
    fromGearMenu(1, QStringLiteral("^General - Quorvane$"));
    fromGearMenu(3, QStringLiteral("^Debug Console$"));
    fromGearMenu(5, QStringLiteral("^About Quorvane$"));

    // The Develop window, from the add-action menu of the special "Add to Grid" tile.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const std::optional<TilePlace> tile = tilePlaceInGridWindow(AddToGridActionId);
    ASSERT_TRUE(tile.has_value());
    QRect item;
    {
        QWidget view;
        auto menu = std::make_shared<AddActionMenuController>();
        menu->setContentView(&view);
        menu->addActionMenuButton(nullptr);
        for (QAction* entry : menu->actionMenu()->actions()) {
            if (entry->text() == QStringLiteral("Develop Action..."))
                item = menu->actionMenu()->actionGeometry(entry);
        }
    }
    ASSERT_FALSE(item.isNull());
    const std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid) << "the grid did not open";
    clickAt(grid->topLeft() + tile->centre.toPoint());
    std::optional<QRect> menu;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (menu = windowGeometry(QStringLiteral("^Add Action Menu$"))).has_value(); }, StepTimeoutMs));
    // Clicked where the item lies once the menu is at its place.
    EXPECT_TRUE(waitUntilStill(*menu)) << "the menu did not come to rest";
    menu = windowGeometry(QStringLiteral("^Add Action Menu$"));
    ASSERT_TRUE(menu) << "the menu closed";
    clickAt(menu->topLeft() + item.center());
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return windowGeometry(QStringLiteral("^Develop Action$")).has_value(); }, StepTimeoutMs))
        << "the Develop Action window did not open";
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            for (const Shown& window : shownWindows(program)) {
                if (window.title == QLatin1String("Develop Action"))
                    return true;
            }
            return false;
        },
        StepTimeoutMs));
    checkShownWindows(program, &panels, &listed);

    screenshot(QStringLiteral("windows"));

    // An alert over no window of the program (a file handed over that is not there) is a titled window
    // of its own, not a dialog of the program as a whole that window managers show bare and task bars
    // leave out; closed through the window manager.
    ASSERT_EQ(startAgain({TestEnvironment::home() + QStringLiteral("/Gone.quorvane")}), 0);
    xcb_window_t alert = 0;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            for (const Shown& window : shownWindows(program)) {
                if (window.title == QLatin1String("Quorvane") && !isPanel(window.id))
                    alert = window.id;
            }
            return alert != 0;
        },
        StepTimeoutMs))
        << "the alert did not show";
    stillShot(QStringLiteral("alert"), windowGeometry(QStringLiteral("^Quorvane$")));
    EXPECT_TRUE(m_x.property(alert, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW).empty());
    EXPECT_EQ(m_x.atomNames(alert, "_NET_WM_WINDOW_TYPE"), QStringList{QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")});
    EXPECT_FALSE(m_x.atomNames(alert, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    // Left, right, top, bottom: the window manager's frame has a title bar.
    const std::vector<uint32_t> frame = m_x.property(alert, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_GT(frame[2], frame[3]) << "no title bar";
    checkShownWindows(program, &panels, &listed);
    EXPECT_TRUE(listed.contains(QStringLiteral("Quorvane")));
    m_x.askToClose(alert);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !m_x.isViewable(alert); }, StepTimeoutMs))
        << "the alert did not close";

    for (const char* title : {"General - Quorvane", "Debug Console", "About Quorvane", "Develop Action"})
        EXPECT_TRUE(listed.contains(QLatin1String(title)))
            << title << " among " << listed.join(QLatin1Char('|')).toStdString();

    // Without a tray the status item shows in its own window, a panel too.
    const qint64 trayPid = qEnvironmentVariableIntValue("QV_TRAY_PID");
    ASSERT_GT(trayPid, 0) << "run under with-xvfb-tray.sh";
    ASSERT_EQ(::kill(pid_t(trayPid), SIGTERM), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            for (const Shown& window : shownWindows(program)) {
                if (isPanel(window.id) && window.title == QLatin1String("Quorvane"))
                    return true;
            }
            return false;
        },
        StepTimeoutMs))
        << "the status item's own window is not a panel";
    panels.clear();
    checkShownWindows(program, &panels, &listed);
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The status item's icon takes either button alike: a click opens a closed grid and closes an open
// one, in the tray and, once the tray is gone, in the item's own window.
class StatusItemClickEndToEndTest : public EndToEndTest {
protected:
    bool gridShows(bool shown)
    {
        return TestEnvironment::waitUntil([&] { return gridWindow().has_value() == shown; }, StepTimeoutMs);
    }

    void clickIcon(const QRect& icon, int button)
    {
        // The pointer rests on the icon before the click, as a hand's does.
        xdotool({QStringLiteral("mousemove"), number(icon.center().x()), number(icon.center().y())});
        QThread::msleep(200);
        xdotool({QStringLiteral("click"), QString::number(button)});
    }

    // Each pair of buttons: the first opens the grid, the second closes it. A pair that fails leaves
    // the grid closed for the next.
    void clickThrough(const QRect& icon, const QString& where)
    {
        const std::vector<std::pair<int, int>> pairs = {{1, 3}, {3, 3}, {3, 1}, {1, 1}};
        for (const auto& [open, close] : pairs) {
            SCOPED_TRACE(testing::Message() << where.toStdString() << ": button " << open << " then " << close);
            clickIcon(icon, open);
            EXPECT_TRUE(gridShows(true)) << "the grid did not open";
            // The open animation ends before the next click.
            if (const std::optional<QRect> grid = gridWindow()) {
                EXPECT_TRUE(waitUntilStill(*grid)) << "the grid did not come to rest";
            }
            clickIcon(icon, close);
            const bool closed = gridShows(false);
            EXPECT_TRUE(closed) << "the grid did not close";
            if (!closed) {
                startAgain({QStringLiteral("--toggle-grid")});
                gridShows(false);
            }
        }
    }
};

TEST_F(StatusItemClickEndToEndTest, EitherButtonTogglesTheGridInTheTrayAndInTheItemsOwnWindow)
{
    startProgram();
    ASSERT_FALSE(HasFailure());
    std::optional<QRect> icon;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (icon = trayIcon()).has_value(); }, StepTimeoutMs))
        << "the status item is not in the tray";
    clickThrough(*icon, QStringLiteral("tray"));

    const qint64 trayPid = qEnvironmentVariableIntValue("QV_TRAY_PID");
    ASSERT_GT(trayPid, 0) << "run under with-xvfb-tray.sh";
    ASSERT_EQ(::kill(pid_t(trayPid), SIGTERM), 0);
    // The item's own window stands at the top right of the screen.
    const QByteArray display = xdotool({QStringLiteral("getdisplaygeometry")});
    const int screenWidth = display.trimmed().split(' ').value(0).toInt();
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (icon = trayIcon()).has_value() && icon->right() >= screenWidth - 2 && icon->top() <= 1; },
        StepTimeoutMs))
        << "the status item did not take its own window";
    screenshot(QStringLiteral("own-window"));
    clickThrough(*icon, QStringLiteral("own window"));
}
