// Clicks, keys, edit mode, badges and tile enabling, the open and close animation and the
// special-actions section, on a real grid with the real events view over it. Time runs on the
// Scheduler's fake clock; tasks started by clicks run the real runner.
#include "EventsView.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "CALayerServicesKeyLabel.h"
#include "DirectoryLocations.h"
#include "EventsHandlerHooks.h"
#include "GridAnimation.h"
#include "GridBackground.h"
#include "GridCellHooks.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridDivider.h"
#include "GridEventsWindow.h"
#include "GridLayer.h"
#include "GridStatusMessageController.h"
#include "GridTestSupport.h"
#include "GridWindow.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "ModifierKeys.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "Sound.h"
#include "Task.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "TextLayer.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Opens a real grid with four stored tiles before each test: one that takes clicks and drags, one
// that takes drags only, one for files and one whose folder does not exist. Tests send Qt events
// to the view and then read the controller, the tiles or the task list. Nothing timed happens
// until the Scheduler is advanced.
class GridInteractionTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        // Replaces the sound player with one that does nothing, so the tests stay silent.
        Sound::setPlayer([](const QString&) {});
        installAction(QStringLiteral("Click Action"), QStringLiteral("Text"), QStringLiteral("Clicked, Dragged"));
        installAction(QStringLiteral("Drag Action"), QStringLiteral("Text"), QStringLiteral("Dragged"));
        installAction(QStringLiteral("Files Action"), QStringLiteral("Files"), QStringLiteral("Clicked, Dragged"));
        m_clickId = storeTile(QStringLiteral("Click Action"), 0, QStringLiteral("X"));
        m_dragId = storeTile(QStringLiteral("Drag Action"), 1, QStringLiteral("Y"));
        m_filesId = storeTile(QStringLiteral("Files Action"), 2, QStringLiteral("Z"));
        // Nothing in this fixture creates the folder "Gone", which makes this the tile with a
        // missing target.
        m_brokenId = storeTile(QStringLiteral("Move Files"), 3, QStringLiteral("W"),
                               TestEnvironment::home() + QStringLiteral("/Gone"));

        EventsHandlerHooks& events = EventsHandlerHooks::shared();
        // Closing goes to the real controller, while the add menu and the welcome slides are only
        // recorded, so a test can check the request without a window coming up.
        events.closeGrid = [this] { m_controller->closeGrid(); };
        events.popupAddActionMenu = [this] { ++m_addMenus; };
        events.gotoWelcomeSlide = [this](int slide) { m_welcomeSlides.append(slide); };
        m_view = new EventsView;
        // The actions, tiles and hooks are in place by now. The view is attached before the grid
        // is prepared and opened, so the first opening already has its events view.
        m_controller->setEventsView(m_view);
        m_controller->prepareGrid();
        open();
    }

    void TearDown() override
    {
        // Tasks run on the real runner, so they are waited for before the state they may still use
        // is taken away.
        waitForTasksToEnd();
        ModifierKeys::setCurrentModifiersSource({});
        // The hooks set up above capture this fixture, and some tests install sources that refer
        // to their own locals; all are dropped before the fixture goes away.
        EventsHandlerHooks::shared() = EventsHandlerHooks();
        EventsView::specialActionsHooks() = EventsView::SpecialActionsHooks();
        Sound::setPlayer({});
        GridFixture::TearDown();
    }

    // Writes a small action file whose header says what the action handles and which events it
    // takes, so that tiles of that type can be stored.
    static void installAction(const QString& name, const QString& handles, const QString& events)
    {
        const QString path =
            DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name + QStringLiteral(".quorvane");
        QDir().mkpath(DirectoryLocations::userActionsDirectory());
        QFile file(path);
        // Fatal assertions need a function that returns nothing. A failure here leaves this helper
        // but does not by itself stop SetUp.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Both methods are defined in each file, so the difference between a tile that takes
        // clicks and one that does not lies in the Events line alone.
        file.write(QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: A test action.\n"
                                  "# Creator: Quorvane tests\n# URL: https://example.invalid/tests\n"
                                  "# Handles: %2\n# Events: %3\n\ndef clicked\nend\n\ndef dragged\nend\n")
                       .arg(name, handles, events)
                       .toUtf8());
        // Closing writes out the buffered text, which has to be on disk before the parser is told
        // to forget what it has read.
        file.close();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Stores a tile in the database, not in a layout, so it shows up when the grid is next
    // prepared. An empty folder argument means the fixture's own folder.
    qint64 storeTile(const QString& type, int position, const QString& key, const QString& folder = QString())
    {
        GridAction tile;
        tile.setName(type);
        tile.setType(type);
        tile.setCategory(2);
        tile.setPosition(position);
        tile.setServicesKey(key);
        tile.setUsingDefaultIcon(false);
        const qint64 id = GridDatabase::sharedGridDatabase().addAction(
            tile.actionDict(), {{QStringLiteral("path"), folder.isEmpty() ? m_folder : folder}});
        // A function that returns a value cannot use a fatal assertion, so a failed insert is
        // recorded here and the helper goes on.
        EXPECT_GT(id, 0);
        QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
        icon.fill(tileColor(position));
        // The icon is filed under the id the database has just given out, so it can only be saved
        // after the insert.
        Icons::sharedIcons().saveIcon(icon, id);
        return id;
    }

    void open()
    {
        // One second on the fake clock is enough for the opening animation and its end work; the
        // layout pass after it gives the layers the frames that the helpers below read.
        m_controller->openGrid();
        Scheduler::shared().advance(1);
        layOut();
    }
    void close()
    {
        // Besides ending the animation, the second on the clock lets the windows hide, so callers
        // go on from a fully closed grid.
        m_controller->closeGrid();
        Scheduler::shared().advance(1);
    }

    // The layer belongs to the background's host widget while events go to another widget, so its
    // centre travels from layer space to the host, to the screen and into the events view.
    QPoint pointOf(const LayerPtr& layer) const
    {
        const QPointF p = layer->convertPointToLayer(layer->bounds().center(), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p))).toPoint();
    }
    // A point of the grid layer on no tile or button: its bottom-right corner.
    QPoint emptySpace() const
    {
        const LayerPtr gridLayer = m_controller->gridLayout()->gridLayer();
        // In layer space y grows upwards, so 3 points above zero is near the lower edge.
        const QPointF p = gridLayer->convertPointToLayer(QPointF(gridLayer->bounds().width() - 3, 3), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p))).toPoint();
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Only a press reports a button as held. A movement sent through here is therefore a plain
        // hover, and a test that needs one with the button down builds its own event.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), QPointF(m_view->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        // sendEvent delivers at once, so a caller can check the outcome on its next line without
        // an event loop.
        QApplication::sendEvent(m_view, &event);
    }
    // Sends the press only, without a release. The text is given separately from the code because
    // a modifier changes what a key types.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(m_view, &event);
    }

    // Tests compare this number before and after an input, so tasks from earlier steps do not
    // matter.
    static qsizetype taskCount() { return TasksController::sharedTasksController().tasks().size(); }
    bool hasBadge(qint64 id) const
    {
        const ActionLayerPtr tile = tileWithId(id);
        // A tile may keep its label layer after the label was taken off, so a badge counts only
        // while the layer hangs in the tree.
        return tile && tile->servicesKeyLabelLayer() && tile->servicesKeyLabelLayer()->superlayer();
    }

    EventsView* m_view = nullptr;
    qint64 m_clickId = 0;
    qint64 m_dragId = 0;
    qint64 m_filesId = 0;
    qint64 m_brokenId = 0;
    int m_addMenus = 0;
    QList<int> m_welcomeSlides;
};

// --- Presses and the long press -----------------------------------------------------------------

struct PressCase {
    // Describes the case and, with spaces and dots removed, also becomes part of the test's name,
    // so it must stay unique after that.
    const char* what;
    // Seconds on the fake clock between the press and the release.
    double hold;
    // Points moved along x while the button is down; zero sends no movement at all.
    double wander;
    bool editMode;
    bool runs;
};

// Takes everything from the interaction fixture and adds the case to run, so each case gets a
// freshly opened grid.
class GridPressTest : public GridInteractionTest, public testing::WithParamInterface<PressCase> {};

// The limits are a full second and 10 points. Holding for 0.9 s is still a click, and moving
// exactly 10 points still counts as holding still, while 11 points call off the long press. In
// each case the press either starts edit mode or runs the tile on release, not both.
TEST_P(GridPressTest, HoldingAndWanderingDecideBetweenRunningAndEditMode)
{
    const PressCase& c = GetParam();
    const QPoint at = pointOf(tileWithId(m_clickId));
    const qsizetype before = taskCount();
    mouse(QEvent::MouseButtonPress, at);
    EXPECT_TRUE(tileWithId(m_clickId)->highlighted()) << "a tile that takes clicks lights up";
    if (c.wander > 0) {
        // A movement with the button down, along x; it stays on the tile.
        QMouseEvent moved(QEvent::MouseMove, QPointF(at) + QPointF(c.wander, 0),
                          QPointF(m_view->mapToGlobal(QPointF(at) + QPointF(c.wander, 0))), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The movement is sent before the clock moves, so it can call off the long press while
        // that is still pending.
        QApplication::sendEvent(m_view, &moved);
    }
    Scheduler::shared().advance(c.hold);
    // Read before the release, which shows that the long press acts while the button is still
    // down.
    EXPECT_EQ(m_controller->inGridEditMode(), c.editMode);
    mouse(QEvent::MouseButtonRelease, at);
    // Runs happen on the release, so this is compared after it; a long press must have used up the
    // click.
    EXPECT_EQ(taskCount() > before, c.runs);
    EXPECT_FALSE(tileWithId(m_clickId)->highlighted());
}

INSTANTIATE_TEST_SUITE_P(Presses, GridPressTest,
                         testing::Values(PressCase{"held 1 s", 1.0, 0, true, false},
                                         PressCase{"held 0.9 s", 0.9, 0, false, true},
                                         PressCase{"wandered 9.9 points", 1.0, 9.9, true, false},
                                         PressCase{"wandered 10 points", 1.0, 10, true, false},
                                         PressCase{"wandered 11 points", 1.0, 11, false, true}),
                         [](const testing::TestParamInfo<PressCase>& info) {
                             QString name = QString::fromLatin1(info.param.what);
                             // GoogleTest accepts letters, digits and underscores in such names,
                             // so "held 0.9 s" is turned into "held09s".
                             name.remove(QLatin1Char(' ')).remove(QLatin1Char('.'));
                             return name.toStdString();
                         });

TEST_F(GridInteractionTest, APressSoonAfterAVoidedOneGetsItsOwnLongPress)
{
    // A tile that takes drags only is pressed here, so the short first click has nothing to run
    // and nothing to close the grid.
    const QPoint at = pointOf(tileWithId(m_dragId));
    mouse(QEvent::MouseButtonPress, at);
    Scheduler::shared().advance(0.3);
    mouse(QEvent::MouseButtonRelease, at);
    Scheduler::shared().advance(0.2);
    mouse(QEvent::MouseButtonPress, at);
    // The first press's second is over: it must not switch edit mode on for the second press.
    Scheduler::shared().advance(0.6);
    // The clock stands at 0.3 + 0.2 + 0.6 = 1.1 s: past the first press's mark at 1.0, but 0.6 s
    // into the second press, which began at 0.5.
    EXPECT_FALSE(m_controller->inGridEditMode());
    Scheduler::shared().advance(0.4);
    // At 1.5 s the second press has been held for its own full second.
    EXPECT_TRUE(m_controller->inGridEditMode());
    mouse(QEvent::MouseButtonRelease, at);
    EXPECT_TRUE(m_controller->isGridOpen());
}

TEST_F(GridInteractionTest, EmptySpaceLeavesEditModeOrHidesTheGridUnlessAMenuJustClosed)
{
    const QPoint empty = emptySpace();
    // Makes sure that the point really is empty; on a tile or button the clicks below would test
    // something else.
    ASSERT_FALSE(std::dynamic_pointer_cast<ActionLayer>(m_view->getActiveLayer(empty)));
    ASSERT_FALSE(dynamic_cast<CALayerButton*>(m_view->getActiveLayer(empty).get()));

    // In edit mode: edit mode ends, the grid stays.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVEnterGridEditMode"), m_view);
    ASSERT_TRUE(m_controller->inGridEditMode());
    mouse(QEvent::MouseButtonPress, empty);
    mouse(QEvent::MouseButtonRelease, empty);
    // Waits well past the 0.15 s hiding delay, so a grid that is still open shows that no hide was
    // scheduled.
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->inGridEditMode());
    EXPECT_TRUE(m_controller->isGridOpen());

    // After one of the grid's menus closed: the click only clears that state.
    QMenu menu;
    m_view->watchMenu(&menu);
    // The signal is sent by hand, so the menu never has to appear on screen.
    Q_EMIT menu.aboutToHide();
    EXPECT_TRUE(m_view->ignoreNextClick());
    mouse(QEvent::MouseButtonPress, empty);
    mouse(QEvent::MouseButtonRelease, empty);
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->isGridOpen());
    // The click was spent on clearing the state, so the next one on the same spot counts again.
    EXPECT_FALSE(m_view->ignoreNextClick());

    // Otherwise the grid hides 0.15 s later.
    mouse(QEvent::MouseButtonPress, empty);
    mouse(QEvent::MouseButtonRelease, empty);
    // Two steps of 0.1 s lie on either side of the 0.15 s delay: still open after the first,
    // closed after the second.
    Scheduler::shared().advance(0.1);
    EXPECT_TRUE(m_controller->isGridOpen());
    Scheduler::shared().advance(0.1);
    EXPECT_FALSE(m_controller->isGridOpen());
}

TEST_F(GridInteractionTest, RightClickAndControlClickOpenTheTileMenuExceptOnAddToGrid)
{
    QList<qint64> menus;
    // Records which tile asked for a menu instead of showing one, as a real menu would wait for
    // the user.
    GridCellHooks::shared().showActionMenu = [&menus](const std::shared_ptr<ActionLayer>& cell) {
        menus.append(cell->gridAction()->aId());
    };
    const qsizetype before = taskCount();
    mouse(QEvent::MouseButtonPress, pointOf(tileWithId(m_clickId)), Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, pointOf(tileWithId(m_clickId)), Qt::RightButton);
    // On macOS Qt reports the Control key as MetaModifier, so this is a Control-click with the
    // left button.
    mouse(QEvent::MouseButtonPress, pointOf(tileWithId(m_dragId)), Qt::LeftButton, Qt::MetaModifier);
    mouse(QEvent::MouseButtonRelease, pointOf(tileWithId(m_dragId)), Qt::LeftButton, Qt::MetaModifier);
    mouse(QEvent::MouseButtonPress, pointOf(tileWithId(GridLayout::AddToGridActionId)), Qt::RightButton);
    m_controller->setActionMenusDisabled(true);
    mouse(QEvent::MouseButtonPress, pointOf(tileWithId(m_filesId)), Qt::RightButton);
    // Two of the four presses count: the one on Add to Grid brings no menu, and the one on the
    // files tile comes after menus were switched off.
    EXPECT_EQ(menus, (QList<qint64>{m_clickId, m_dragId}));
    EXPECT_EQ(taskCount(), before) << "the release of a right click runs nothing";
    // The hook refers to the local list, so it is cleared before the list goes out of scope.
    GridCellHooks::shared().showActionMenu = nullptr;
}

TEST_F(GridInteractionTest, APressOfEitherButtonWhereTheGridHangsOverTheStatusItemClosesIt)
{
    // Where the open grid's events window covers the status item's icon.
    const QRectF item = ScreenCoordinates::toQt(m_controller->statusItemFrameOnScreen(nullptr));
    // Both rectangles are in Qt's screen coordinates, so they can be intersected directly; the
    // centre of the overlap is then taken back into the view.
    const QRectF overlap = item.intersected(QRectF(m_view->mapToGlobal(QPoint(0, 0)), QSizeF(m_view->size())));
    ASSERT_FALSE(overlap.isEmpty()) << "the grid hangs over the icon";
    const QPoint onIcon = m_view->mapFromGlobal(overlap.center()).toPoint();
    const qsizetype before = taskCount();
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        SCOPED_TRACE(int(button));
        // SetUp has left the grid open for the first button; the second needs a new opening, since
        // the first press closed it.
        if (!m_controller->isGridOpen())
            open();
        ASSERT_TRUE(m_controller->isGridOpen());
        mouse(QEvent::MouseButtonPress, onIcon, button);
        EXPECT_FALSE(m_controller->isGridOpen()) << "closed at the press, as the icon's own click closes it";
        // The release reaches a grid that is already closed. It must neither open it again nor run
        // a tile, which the checks after it and after the loop confirm.
        mouse(QEvent::MouseButtonRelease, onIcon, button);
        Scheduler::shared().advance(1);
        EXPECT_FALSE(m_controller->isGridOpen());
    }
    EXPECT_EQ(taskCount(), before);

    // A right click on the grid's empty space leaves it open.
    open();
    mouse(QEvent::MouseButtonPress, emptySpace(), Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, emptySpace(), Qt::RightButton);
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->isGridOpen());
}

TEST_F(GridInteractionTest, OptionSwitchesEditModeAndTheFirstMovementHidesBadges)
{
    Qt::KeyboardModifiers held = Qt::AltModifier;
    // The source reads the local variable each time it is asked, so changing that variable is like
    // pressing or letting go of the key. It is kept in step with the key events sent.
    ModifierKeys::setCurrentModifiersSource([&held] { return held; });
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(m_view, &down);
    EXPECT_TRUE(m_controller->inGridEditMode());
    // This tile takes no clicks and shows no badge on a normal opening, so its badge is a sure
    // sign of edit mode.
    EXPECT_TRUE(hasBadge(m_dragId)) << "edit mode badges every stored tile";
    held = Qt::NoModifier;
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(m_view, &up);
    EXPECT_FALSE(m_controller->inGridEditMode());
    EXPECT_FALSE(hasBadge(m_dragId));

    // An Alt press or a long press that reaches the grid after a hot key has closed it, with its
    // release going elsewhere, leaves no edit mode for the next opening by that hot key (which
    // holds Alt, so the opening does not look at the key).
    GridControllerHooks::shared().toggleGridShortcutModifiers = [] {
        return Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    };
    held = Qt::AltModifier;
    const QPoint tile = pointOf(tileWithId(m_clickId));
    mouse(QEvent::MouseButtonPress, tile);
    // Closes with a long press still pending, and the Alt press then arrives at a closed grid. The
    // 1.1 s that follow take the clock past the long press's second.
    m_controller->closeGrid();
    QApplication::sendEvent(m_view, &down);
    Scheduler::shared().advance(1.1);
    EXPECT_FALSE(m_controller->inGridEditMode());
    // The key is let go without a release event, as though another window had received it.
    held = Qt::NoModifier;
    open();
    EXPECT_FALSE(m_controller->inGridEditMode()) << "the grid opened in edit mode";
    EXPECT_FALSE(hasBadge(m_dragId));
    GridControllerHooks::shared().toggleGridShortcutModifiers = nullptr;

    // Badges shown on opening go at the first movement to a new place, not at a report of the
    // pointer standing still.
    UserDefaults::standard().setObject(true, QStringLiteral("ServiceKeyOverlays"));
    // The grid is closed and opened again after the setting changes, so the new opening is the one
    // that shows the badges.
    close();
    open();
    ASSERT_TRUE(hasBadge(m_clickId));
    ASSERT_TRUE(m_view->isTrackingFirstMovement());
    // The pointer's real position, brought into the view's coordinates, stands for a report
    // without movement; the next event lies 5 points away in both directions.
    const QPoint still = m_view->mapFromGlobal(QCursor::pos());
    mouse(QEvent::MouseMove, still);
    EXPECT_TRUE(hasBadge(m_clickId));
    mouse(QEvent::MouseMove, still + QPoint(5, 5));
    EXPECT_FALSE(hasBadge(m_clickId));
    EXPECT_FALSE(m_view->isTrackingFirstMovement());
    // The defaults are shared, so the overlay setting is put back for whatever runs next.
    UserDefaults::standard().setObject(false, QStringLiteral("ServiceKeyOverlays"));
}

// --- Keys ---------------------------------------------------------------------------------------

TEST_F(GridInteractionTest, TypedKeysRunTheirTilesAndMoveTheSection)
{
    struct KeyCase {
        const char* what;
        int code;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // The last three fields are how many tasks, add menus and welcome slides the key should
        // add, not running totals.
        int tasks;
        int addMenus;
        int welcome;
    };
    // Control with a letter types the control character of that letter's place in the alphabet: X
    // is the 24th, which is 18 in hexadecimal. The cases show that such a key still finds its
    // tile, and that the keypad flag and Shift make no difference.
    const QList<KeyCase> cases = {
        {"x", Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), 1, 0, 0},
        {"Shift+x", Qt::Key_X, Qt::ShiftModifier, QStringLiteral("X"), 1, 0, 0},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"), 1, 0, 0},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), 0, 1, 0},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, QStringLiteral("\x04"), 0, 0, 1},
        {"keypad Ctrl+A", Qt::Key_A, Qt::ControlModifier | Qt::KeypadModifier, QStringLiteral("\x01"), 0, 1, 0},
        {"unknown q", Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"), 0, 0, 0},
        {"Y takes no click", Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"), 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A key that ran a tile may have closed the grid, so it is opened again where needed and
        // each case starts alike.
        if (!m_controller->isGridOpen())
            open();
        const qsizetype tasks = taskCount();
        const int menus = m_addMenus;
        const qsizetype slides = m_welcomeSlides.size();
        key(c.code, c.modifiers, c.text);
        EXPECT_EQ(taskCount() - tasks, c.tasks);
        EXPECT_EQ(m_addMenus - menus, c.addMenus);
        EXPECT_EQ(m_welcomeSlides.size() - slides, c.welcome);
        // Whatever the key handler does with this flag while it works, it must be off again when
        // the event returns.
        EXPECT_FALSE(m_controller->disableSlowAnimation());
        Scheduler::shared().advance(1);
    }
    EXPECT_EQ(m_welcomeSlides, QList<int>{4});

    // The arrows: up closes a shown section, down opens a hidden one, and the other way does nothing.
    open();
    // The view reaches the section through this hook, which SetUp does not install; without it the
    // arrows would have nothing to call.
    EventsView::specialActionsHooks().toggleSpecialActionsSection = [this] {
        m_controller->toggleSpecialActionsSection();
    };
    ASSERT_FALSE(m_controller->specialActionsSectionHidden());
    // Both directions are tried on both states. A handler that simply toggled on either arrow
    // would fail here and at the second Up.
    key(Qt::Key_Down);
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->specialActionsSectionHidden());
    key(Qt::Key_Up);
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->specialActionsSectionHidden());
    key(Qt::Key_Up);
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->specialActionsSectionHidden());
    key(Qt::Key_Down);
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->specialActionsSectionHidden());

    // Escape closes; keys to a closed grid do nothing.
    key(Qt::Key_Escape);
    EXPECT_FALSE(m_controller->isGridOpen());
    Scheduler::shared().advance(1);
    // The count is taken after closing and the key is the one that ran a tile above, so an
    // unchanged number shows that the closed grid ignored it.
    const qsizetype tasks = taskCount();
    key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(taskCount(), tasks);
}

// A grid the strip opened for a drag runs a typed key's tile on the drag's items while the drag goes
// on; once the drag has been dropped (here on empty grid space, where nothing takes it) the grid holds
// its items no longer, and the key runs its tile as a click.
TEST_F(GridInteractionTest, AKeyAfterTheDragWasDroppedRunsTheTileAsAClick)
{
    QMimeData text;
    text.setText(QStringLiteral("some words"));
    // The strip opens the grid for a drag of text, which moves over empty grid space and, when
    // `dropped`, is let go there, where nothing takes it.
    const auto dragFromTheStrip = [this, &text](bool dropped) {
        // The grid is closed first because the drag flag and the drag's contents are set for the
        // next opening and must be in place before it.
        close();
        m_controller->setGridOpenedFromScreenTopDrag(true);
        m_controller->setLastDragSender(PasteboardData::withText(QStringLiteral("some words")));
        open();
        QDragEnterEvent enter(emptySpace(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &enter);
        QDragMoveEvent move(emptySpace(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &move);
        if (dropped) {
            QDropEvent drop(QPointF(emptySpace()), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_view, &drop);
            // Nothing under the pointer takes the drop, so it is refused; the grid must
            // nevertheless learn that the drag is over.
            EXPECT_FALSE(drop.isAccepted());
        }
        ASSERT_TRUE(m_controller->isGridOpen());
    };
    // Reads the newest task's event, or an empty string when no task exists, so the tests can tell
    // a click from a drag on the same tile.
    const auto lastEvent = [] {
        const auto& tasks = TasksController::sharedTasksController().tasks();
        return tasks.isEmpty() ? QString() : tasks.last()->event();
    };
    struct Case {
        const char* what;
        bool dropped;
        int code;
        QString text;
        int tasks;
        QString event;
    };
    const QList<Case> cases = {
        {"the drag goes on", false, Qt::Key_X, QStringLiteral("x"), 1, QStringLiteral("dragged")},
        {"the drag was dropped", true, Qt::Key_X, QStringLiteral("x"), 1, QStringLiteral("clicked")},
        // A tile that takes drags only has nothing to run on.
        {"dropped, a drags-only tile", true, Qt::Key_Y, QStringLiteral("y"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dragFromTheStrip(c.dropped);
        const qsizetype tasks = taskCount();
        key(c.code, Qt::NoModifier, c.text);
        // Fatal, because the event below is read from the last task, which would be an older one
        // if this key had started none.
        ASSERT_EQ(taskCount() - tasks, c.tasks);
        if (c.tasks > 0) {
            EXPECT_EQ(lastEvent(), c.event);
        }
        // Real tasks outlive the key event; waiting here keeps one case's task from running into
        // the next.
        waitForTasksToEnd();
    }
}

// --- Edit mode, badges and enabling -------------------------------------------------------------

TEST_F(GridInteractionTest, BadgesAndEnablingFollowTheModeAndTheTileKind)
{
    // The values double as indexes into the expectations and the mode names, so all three lists
    // must keep this order.
    enum Mode { Normal, Overlays, Edit, Services, Drag };
    struct Expect {
        bool badge;
        bool enabled;
    };
    struct Row {
        const char* kind;
        qint64 id;
        // Per mode; the special tiles are not asked during a Services request or a drag.
        QList<std::optional<Expect>> expect;
    };
    // Reading across a row shows the rules. Overlays put badges on tiles that take clicks, and
    // edit mode on all four stored ones. A text request or drag disables the tile for files. The
    // tile with a missing folder is enabled in edit mode only, and it keeps its badge under
    // overlays although it is disabled.
    const QList<Row> rows = {
        {"Add to Grid",
         GridLayout::AddToGridActionId,
         {Expect{false, true}, Expect{false, true}, Expect{false, true}, std::nullopt, std::nullopt}},
        {"empty Stash Line",
         GridLayout::StashlineBaseActionId,
         {Expect{false, true}, Expect{false, true}, Expect{false, true}, std::nullopt, std::nullopt}},
        {"clicks and text",
         m_clickId,
         {Expect{false, true}, Expect{true, true}, Expect{true, true}, Expect{true, true}, Expect{false, true}}},
        {"text drags only",
         m_dragId,
         {Expect{false, true}, Expect{false, true}, Expect{true, true}, Expect{true, true}, Expect{false, true}}},
        {"files",
         m_filesId,
         {Expect{false, true}, Expect{true, true}, Expect{true, true}, Expect{false, false}, Expect{false, false}}},
        {"missing folder",
         m_brokenId,
         {Expect{false, false}, Expect{true, false}, Expect{true, true}, Expect{false, false}, Expect{false, false}}},
    };
    const char* modes[] = {"normal", "ServiceKeyOverlays", "edit", "Services", "drag"};
    const PasteboardData text = PasteboardData::withText(QStringLiteral("some words"));
    // Plays the part of a pending Services request: the hooks read and clear it by reference.
    bool services = false;
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.activatedViaServices = [&services] { return services; };
    hooks.servicesPasteboard = [&text] { return text; };
    // The grid's close completes the request.
    hooks.activationCompleted = [&services] { services = false; };

    for (int mode = Normal; mode <= Drag; ++mode) {
        SCOPED_TRACE(modes[mode]);
        // Each mode begins with a closed grid, because what is set below has to be there when the
        // grid opens.
        close();
        UserDefaults::standard().setObject(mode == Overlays, QStringLiteral("ServiceKeyOverlays"));
        // Set after the close and not before, since closing completes a request and would switch
        // this off again through the hook.
        services = mode == Services;
        m_controller->setGlobalDragInProgress(mode == Drag);
        // Modes without a drag get an empty pasteboard, so the text from one mode cannot decide
        // about tiles in another.
        m_controller->setLastDragSender(mode == Drag ? text : PasteboardData());
        open();
        // Edit mode is entered on the open grid, unlike the other modes, which are prepared
        // beforehand; it is left again at the end of the round.
        if (mode == Edit)
            m_controller->enterGridEditMode();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.kind);
            const ActionLayerPtr tile = tileWithId(row.id);
            ASSERT_TRUE(tile);
            const std::optional<Expect>& e = row.expect[mode];
            // These tiles have no expectation in this mode; their presence has been checked, but
            // neither their badge nor their state.
            if (!e)
                continue;
            EXPECT_EQ(hasBadge(row.id), e->badge);
            EXPECT_EQ(!tile->disabled(), e->enabled);
        }
        if (mode == Edit)
            m_controller->exitGridEditMode();
    }

    // The badges of a Services request stay until the request is over.
    close();
    // The loop ended in drag mode, so the drag is ended before a Services request is tried on its
    // own.
    m_controller->setGlobalDragInProgress(false);
    services = true;
    open();
    // Asks for the badges to go while the request is still pending, which must have no effect.
    m_controller->hideServicesKeyLabels();
    EXPECT_TRUE(hasBadge(m_clickId));
    services = false;
    m_controller->setGlobalDragInProgress(false);
    UserDefaults::standard().setObject(false, QStringLiteral("ServiceKeyOverlays"));
    // All three hooks refer to locals of this test, so they are removed before it returns.
    hooks.activatedViaServices = nullptr;
    hooks.servicesPasteboard = nullptr;
    hooks.activationCompleted = nullptr;
}

TEST_F(GridInteractionTest, EditModeSurvivesARebuildAndEndsWithTheClose)
{
    m_controller->setGlobalDragInProgress(true);
    m_controller->enterGridEditMode();
    // The request during the drag is dropped and not remembered: ending the drag does not start
    // edit mode, and it has to be asked for again.
    EXPECT_FALSE(m_controller->inGridEditMode()) << "no edit mode during a drag";
    m_controller->setGlobalDragInProgress(false);
    m_controller->enterGridEditMode();
    ASSERT_TRUE(m_controller->inGridEditMode());
    // Rebuilding the grid replaces its tiles, so the mode has to be applied to the new ones; the
    // jiggle and badge checks below look them up again by id.
    m_controller->prepareGrid();
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->inGridEditMode());
    EXPECT_TRUE(tileWithId(m_clickId)->animationForKey(ActionLayer::RotationJiggleKey)) << "the new tiles jiggle";
    EXPECT_TRUE(hasBadge(m_clickId));
    close();
    EXPECT_FALSE(m_controller->inGridEditMode());
    // Leaving the mode has to clean up the tiles as well as the flag, or a later opening would
    // show jiggling tiles.
    EXPECT_FALSE(tileWithId(m_clickId)->animationForKey(ActionLayer::RotationJiggleKey));
    EXPECT_FALSE(hasBadge(m_clickId));
}

// --- The open and close animation ---------------------------------------------------------------

TEST_F(GridInteractionTest, ACloseDuringTheOpenTurnsFromWhereTheGridIsAndEndsOnce)
{
    close();
    int openEnds = 0;
    int closeEnds = 0;
    GridControllerHooks& hooks = GridControllerHooks::shared();
    // These two hooks serve as markers: the first is called when an opening has finished and the
    // second is asked when a closing has. Answering false means that no section is waiting to be
    // folded.
    hooks.enterOrExitGridEditMode = [&openEnds] { ++openEnds; };
    hooks.expandedSpecialActionsViaDrag = [&closeEnds] {
        ++closeEnds;
        return false;
    };
    const std::shared_ptr<GridBackground> background = m_controller->gridBackground();
    m_controller->openGrid();
    EXPECT_TRUE(m_controller->gridWindow()->isVisible());
    Scheduler::shared().advance(0.1);
    // The presentation value is what is on screen in the middle of the animation, while the
    // layer's own transform would already be the final one.
    const double halfway = background->presentationTransform().scaleX;
    EXPECT_GT(halfway, 0.05);
    EXPECT_LT(halfway, 0.95);
    m_controller->closeGrid();
    const LayerAnimation* shrink = background->animationForKey(GridAnimation::TransformKey);
    ASSERT_TRUE(shrink);
    // Starting from the value on screen keeps the grid from jumping to full size before it
    // shrinks.
    EXPECT_NEAR(shrink->fromValue.value<LayerTransform>().scaleX, halfway, 1e-6);
    // The closing takes its full length even though it begins partway.
    EXPECT_DOUBLE_EQ(shrink->duration, GridAnimation::Duration);
    Scheduler::shared().advance(0.15);
    EXPECT_TRUE(m_controller->gridWindow()->isVisible()) << "the windows stay while the grid shrinks";
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->gridWindow()->isVisible());
    EXPECT_FALSE(m_controller->gridEventsWindow()->isVisible());
    EXPECT_TRUE(background->isHidden());
    EXPECT_EQ(openEnds, 0) << "the interrupted open does no end work";
    // Exactly one end is expected after all the time has passed, so the cancelled opening must not
    // have run the closing's work either.
    EXPECT_EQ(closeEnds, 1);

    m_controller->openGrid();
    Scheduler::shared().advance(1);
    // A later opening must still complete normally, which shows that the interrupted one left
    // nothing behind.
    EXPECT_EQ(openEnds, 1);
    EXPECT_DOUBLE_EQ(background->presentationTransform().scaleX, 1.0);
    EXPECT_DOUBLE_EQ(background->presentationOpacity(), 1.0);
}

TEST_F(GridInteractionTest, AnimationLengthFollowsTheSettingsAndShift)
{
    close();
    int openEnds = 0;
    GridControllerHooks::shared().enterOrExitGridEditMode = [&openEnds] { ++openEnds; };
    const std::shared_ptr<GridBackground> background = m_controller->gridBackground();

    // Without animation the grid jumps, and the end work follows 0.1 s later.
    UserDefaults::standard().setObject(false, QStringLiteral("AnimateGrid"));
    m_controller->openGrid();
    // No animation is added, so the layer's own transform has its final value as soon as the call
    // returns.
    EXPECT_FALSE(background->animationForKey(GridAnimation::TransformKey));
    EXPECT_DOUBLE_EQ(background->transform().scaleX, 1.0);
    Scheduler::shared().advance(0.05);
    EXPECT_EQ(openEnds, 0);
    // The steps of 0.05 and 0.06 s put the checks on either side of the 0.1 s delay.
    Scheduler::shared().advance(0.06);
    EXPECT_EQ(openEnds, 1);
    m_controller->closeGrid();
    // The closing jumps too: the picture is hidden and small at once, while the window waits for
    // the delayed end work.
    EXPECT_TRUE(background->isHidden());
    EXPECT_DOUBLE_EQ(background->transform().scaleX, GridAnimation::ClosedScale);
    EXPECT_TRUE(m_controller->gridWindow()->isVisible());
    Scheduler::shared().advance(0.11);
    EXPECT_FALSE(m_controller->gridWindow()->isVisible());
    UserDefaults::standard().setObject(true, QStringLiteral("AnimateGrid"));

    // Shift slows it down, unless the slow animation is switched off.
    ModifierKeys::setCurrentModifiersSource([] { return Qt::KeyboardModifiers(Qt::ShiftModifier); });
    m_controller->openGrid();
    EXPECT_DOUBLE_EQ(background->animationForKey(GridAnimation::TransformKey)->duration, GridAnimation::SlowDuration);
    // The slow opening has to end first, or the closing below would begin in the middle of it.
    Scheduler::shared().advance(2);
    // Shift is still held here, so the normal length can only come from this flag.
    m_controller->setDisableSlowAnimation(true);
    m_controller->closeGrid();
    EXPECT_DOUBLE_EQ(background->animationForKey(GridAnimation::TransformKey)->duration, GridAnimation::Duration);
    m_controller->setDisableSlowAnimation(false);
    Scheduler::shared().advance(1);

    // A rebuild while closed leaves the new grid small, faint and hidden.
    m_controller->prepareGrid();
    // Advancing by nothing runs what is already due without letting any time pass.
    Scheduler::shared().advance(0);
    // Fetched again because the rebuild made a new background; the pointer from the start of the
    // test is the old one.
    const std::shared_ptr<GridBackground> rebuilt = m_controller->gridBackground();
    EXPECT_DOUBLE_EQ(rebuilt->transform().scaleX, 0.01);
    EXPECT_DOUBLE_EQ(rebuilt->opacity(), 0.2);
    EXPECT_TRUE(rebuilt->isHidden());
}

// --- The special-actions section ----------------------------------------------------------------

TEST_F(GridInteractionTest, TheSectionFoldsOnceAtATimeAndStaysFoldedAcrossRebuilds)
{
    GridLayout* layout = m_controller->gridLayout();
    const auto button = layout->toggleSpecialActionsButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->name(), GridLayout::ToggleButtonName);
    ASSERT_TRUE(layout->toolbarSeparator());
    // Kept to show later that folding and unfolding brings the grid back to exactly the same
    // height.
    const qint64 shownHeight = layout->gridHeight();

    // A click on the button, then a second one before the first has been laid out.
    mouse(QEvent::MouseButtonPress, pointOf(button));
    mouse(QEvent::MouseButtonRelease, pointOf(button));
    // The clock has not moved since the click, so the first change is still under way and this
    // call must be ignored. Had both counted, they would have cancelled each other and the section
    // would be showing.
    m_controller->toggleSpecialActionsSection();
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->specialActionsSectionHidden());
    // The state is written to the defaults, which is how the grid made by the next rebuild can
    // start out folded.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("SpecialActionsHidden")));
    EXPECT_FALSE(m_controller->isAnimatingSpecialActionsToggle());
    EXPECT_TRUE(tileWithId(GridLayout::AddToGridActionId)->isHidden());
    EXPECT_LT(layout->gridHeight(), shownHeight);

    m_controller->prepareGrid();
    Scheduler::shared().advance(1);
    // The rebuild replaced the layout, so the old pointer must not be used from here on.
    layout = m_controller->gridLayout();
    EXPECT_TRUE(m_controller->specialActionsSectionHidden());
    EXPECT_TRUE(tileWithId(GridLayout::AddToGridActionId)->isHidden());
    // No add-action button is made here: the toggle beside it, as high, stands in.
    EXPECT_EQ(layout->gridDividers().first()->constrainedLayerName(), GridLayout::ToggleButtonName);
    // The first divider's line is hidden while the section above it is folded.
    EXPECT_TRUE(layout->gridDividers().first()->hideLine());

    m_controller->toggleSpecialActionsSection();
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->specialActionsSectionHidden());
    EXPECT_FALSE(tileWithId(GridLayout::AddToGridActionId)->isHidden());
    EXPECT_EQ(layout->gridHeight(), shownHeight);
}

TEST_F(GridInteractionTest, AHoveringDragPlaysTheChevronsOpensTheSectionAndItFoldsAfterTheClose)
{
    EventsView::SpecialActionsHooks& section = EventsView::specialActionsHooks();
    section.animateChevrons = [this] { m_controller->gridLayout()->animateChevrons(); };
    section.stopAnimatingChevrons = [this] { m_controller->gridLayout()->stopAnimatingChevrons(); };
    section.toggleSpecialActionsSection = [this] { m_controller->toggleSpecialActionsSection(); };
    // The section is folded by hand first, so the drag below has something to open.
    m_controller->toggleSpecialActionsSection();
    Scheduler::shared().advance(1);
    ASSERT_TRUE(m_controller->specialActionsSectionHidden());
    GridLayout* layout = m_controller->gridLayout();

    QMimeData mime;
    mime.setText(QStringLiteral("words"));
    const QPoint at = pointOf(layout->toggleSpecialActionsButton());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Entering alone names no target for sure, so a movement over the button follows, as in a real
    // drag.
    QApplication::sendEvent(m_view, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view, &move);
    EXPECT_EQ(layout->currentAnimationValue(), 1u) << "frame 1 at once";
    Scheduler::shared().advance(0.31);
    EXPECT_EQ(layout->currentAnimationValue(), 2u) << "frame 2 after 0.3 s";
    EXPECT_TRUE(layout->hoverAnimationRunning());
    // The clock is now at 0.61 s, two frames of 0.3 s after the start, and the chevrons have
    // stopped by themselves. The section itself opens during the next half second.
    Scheduler::shared().advance(0.3);
    EXPECT_FALSE(layout->hoverAnimationRunning());
    Scheduler::shared().advance(0.5);
    EXPECT_FALSE(m_controller->specialActionsSectionHidden());
    // The view remembers that a drag opened the section, and this is what sets it apart from one
    // the user opened.
    EXPECT_TRUE(m_view->expandedSpecialActionsViaDrag());

    QDragLeaveEvent leave;
    // The drag leaves before the close, so the folding checked below comes from the remembered
    // state and not from a drag still in the view.
    QApplication::sendEvent(m_view, &leave);
    close();
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->specialActionsSectionHidden()) << "folded again once the grid has closed";
    EXPECT_FALSE(m_view->expandedSpecialActionsViaDrag());
    EXPECT_FALSE(m_controller->isGridOpen());
}

} // namespace

namespace {

// --- The status line ----------------------------------------------------------------------------

TEST_F(GridInteractionTest, TheStatusLineSlidesInSurvivesARebuildAndHasTheToolbarToItself)
{
    // The counters stand in for the recently shared button and its menu: the first goes up when a
    // message takes over the toolbar, the second when it gives it back.
    int buttonHidden = 0;
    int menuUpdates = 0;
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.hideRecentlySharedButton = [&buttonHidden] { ++buttonHidden; };
    hooks.updateRecentlySharedPopupMenu = [&menuUpdates] { ++menuUpdates; };
    GridStatusMessageController& status = GridStatusMessageController::sharedGridStatusMessageController();

    status.showStatusMessage(QStringLiteral("Choose action for\n2 files"));
    const std::shared_ptr<TextLayer> line = status.statusMessageLayer();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->superlayer(), m_controller->gridLayout()->gridLayer().get());
    EXPECT_EQ(line->string(), QStringLiteral("Choose action for 2 files")) << "one line of plain text";
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(buttonHidden, 1);
    EXPECT_TRUE(m_controller->gridLayout()->toggleSpecialActionsButton()->isHidden());
    EXPECT_TRUE(m_controller->gridLayout()->toolbarSeparator()->isHidden());
    // A layer that contains no point is passed over when a click looks for its target, even at its
    // own centre.
    EXPECT_FALSE(line->containsPoint(line->bounds().center())) << "clicks reach the grid below";
    // One line of the bold font high, measured when the first message shows.
    const double lineHeight = std::ceil(QFontMetricsF(line->font()).height());
    EXPECT_EQ(line->bounds().height(), lineHeight);
    // The message waits before it slides. At 0.15 s nothing shows, at 0.3 s it is partly in, and
    // by 0.5 s it shows in full; the height is the visible share of the contents, from 0 to 1.
    Scheduler::shared().advance(0.15);
    EXPECT_DOUBLE_EQ(line->presentationContentsRect().height(), 0.0);
    Scheduler::shared().advance(0.15);
    const double sliding = line->presentationContentsRect().height();
    EXPECT_GT(sliding, 0.0);
    EXPECT_LT(sliding, 1.0);
    Scheduler::shared().advance(0.2);
    EXPECT_DOUBLE_EQ(line->presentationContentsRect().height(), 1.0);

    m_controller->prepareGrid();
    Scheduler::shared().advance(1);
    const std::shared_ptr<TextLayer> rebuilt = status.statusMessageLayer();
    // The old line is still held by this test, so its address cannot have been reused and the
    // comparison is reliable.
    ASSERT_NE(rebuilt, line);
    EXPECT_EQ(rebuilt->superlayer(), m_controller->gridLayout()->gridLayer().get());
    EXPECT_FALSE(rebuilt->isHidden());
    EXPECT_EQ(rebuilt->string(), QStringLiteral("Choose action for 2 files"));
    EXPECT_EQ(rebuilt->bounds().height(), lineHeight);
    // A rebuilt line is shown in full by now, with the same text and height as the one it
    // replaces.
    EXPECT_DOUBLE_EQ(rebuilt->presentationContentsRect().height(), 1.0);
    EXPECT_TRUE(m_controller->gridLayout()->toggleSpecialActionsButton()->isHidden());

    status.hideStatusMessage();
    EXPECT_TRUE(rebuilt->isHidden());
    EXPECT_FALSE(status.isShowingStatusMessage());
    EXPECT_TRUE(status.statusMessage().isEmpty());
    // Hiding refreshes the menu once, although the message was put up on two grids in turn.
    EXPECT_EQ(menuUpdates, 1);
    EXPECT_FALSE(m_controller->gridLayout()->toggleSpecialActionsButton()->isHidden());
    EXPECT_FALSE(m_controller->gridLayout()->toolbarSeparator()->isHidden());
}

// --- Category dividers --------------------------------------------------------------------------

TEST(GridDividerTest, ADividerHangsUnderItsLayerByTheGapLessItsReduction)
{
    struct Case {
        qint64 reduction;
        double gap;
    };
    // The gap is 30 points less the reduction, so a reduction of 10 leaves 20.
    for (const Case& c : {Case{0, 30}, Case{10, 20}}) {
        SCOPED_TRACE(c.reduction);
        // A bare layer tree is enough here: the divider finds its anchor by name among its
        // superlayer's children, so no grid is opened.
        auto superlayer = std::make_shared<Layer>();
        superlayer->setBounds(QRectF(0, 0, 300, 300));
        auto anchor = std::make_shared<Layer>();
        anchor->setName(QStringLiteral("Anchor"));
        anchor->setFrame(QRectF(20, 200, 50, 50));
        superlayer->addSublayer(anchor);
        auto divider = std::make_shared<GridDivider>();
        divider->setName(QStringLiteral("Actions"));
        superlayer->addSublayer(divider);
        divider->setVerticalMarginReduction(c.reduction);
        divider->setHideLine(true);
        // This only states the constraint; the frame is worked out by the layout pass that
        // follows.
        divider->constrainToTopOfLayerNamed(QStringLiteral("Anchor"));
        superlayer->layoutIfNeeded();
        // With y growing upwards the anchor's y is its lower edge and bottom() is the divider's
        // upper one. Without a reduction that edge lies at 200 - 30 = 170.
        EXPECT_DOUBLE_EQ(anchor->frame().y() - divider->frame().bottom(), c.gap);
        // The divider reaches beyond its superlayer on both sides: it starts at -19 and is 323
        // wide, so it ends at 304, 4 points past the right edge.
        EXPECT_DOUBLE_EQ(divider->frame().width(), 300 + 23);
        EXPECT_DOUBLE_EQ(divider->frame().x(), -19);
        // A hidden line keeps its label, in capitals; placing it again during a reorder adds none.
        ASSERT_TRUE(divider->label());
        EXPECT_EQ(divider->label()->string(), QStringLiteral("ACTIONS"));
        divider->setReorderMode(true);
        // The second placing goes through the same code that made the label, so the count below
        // would be 2 if it did not check for one already there.
        divider->constrainToTopOfLayerNamed(QStringLiteral("Anchor"));
        qsizetype labels = 0;
        for (const LayerPtr& sublayer : divider->sublayers())
            labels += dynamic_cast<TextLayer*>(sublayer.get()) ? 1 : 0;
        EXPECT_EQ(labels, 1);
    }
}

} // namespace
