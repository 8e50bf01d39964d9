// The preferences window on real widgets with a real grid: panes and frames, its level, the General
// pane's bindings and the icon-size slider driving the grid on the fake clock.
#include "PreferencesController.h"
#include "ShortcutRecorder.h"

#include "GridTestSupport.h"
#include "TestEnvironment.h"

#include "ActionLayer.h"
#include "DirectoryLocations.h"
#include "GridBackground.h"
#include "GridContentsScale.h"
#include "GridControllerHooks.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "NotificationCenter.h"
#include "ProgramWindows.h"
#include "Scheduler.h"
#include "UserDefaults.h"
#include "WindowLevel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace {
// Pixels whose channels differ by more than a rounding step.
int differingPixels(const QImage& a, const QImage& b)
{
    // Images of different sizes count as wholly different, which also keeps the loops below from
    // reading rows or columns the second image doesn't have.
    if (a.size() != b.size())
        return a.width() * a.height();
    // Both are brought to 32 bits a pixel, so that a scan line can be read as an array of QRgb
    // whatever format the images came in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // A channel may be off by 2: 100 against 102 passes, 100 against 103 counts. A pixel
            // counts once, however many of its channels differ.
            if (std::abs(qRed(p[col]) - qRed(q[col])) > 2 || std::abs(qGreen(p[col]) - qGreen(q[col])) > 2 ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > 2 || std::abs(qAlpha(p[col]) - qAlpha(q[col])) > 2)
                ++count;
        }
    }
    return count;
}
} // namespace

// Joins a real PreferencesController to the grid from GridFixture. The grid talks to it through
// the shared hooks set in SetUp, while the tests drive the window directly and move time on with
// Scheduler::advance.
class PreferencesTest : public GridFixture {
protected:
    void SetUp() override
    {
        // The hooks are filled in after the base set-up and before a test builds its grid, because
        // the tests call prepareGrid themselves.
        GridFixture::SetUp();
        // The grid reaches the window as the program joins them.
        GridControllerHooks& hooks = GridControllerHooks::shared();
        hooks.setMinimumGridIconSize = [this](int minimum) { m_prefs.setMinimumGridIconSize(minimum); };
        // The flag goes up before the size is set, so that the setter already sees it. It covers a
        // single change: a later test expects it to be down again afterwards.
        hooks.setGridIconSizeWithoutSideEffects = [this](int size) {
            m_prefs.setUpdateGridIconSizeWithoutSideEffects(true);
            m_prefs.setGridIconSize(size);
        };
    }

    void TearDown() override
    {
        // Hiding comes before the grid is torn down, since a hiding window still acts on grid
        // state: it lets go of the closed grid's background picture and the icons' resize ceiling.
        m_prefs.window()->hide();
        GridFixture::TearDown();
    }

    // Installs `count` single-file user actions.
    void installUserActions(int count)
    {
        // The files are written straight into the user actions folder, so this has to run before
        // the pane that counts them is shown. A failed open ends only this helper, as ASSERT_TRUE
        // returns from the function it stands in; the test itself goes on.
        const QString folder = DirectoryLocations::userActionsDirectory();
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QFile file(QStringLiteral("%1/Action %2.quorvane").arg(folder).arg(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("#!/usr/bin/ruby\n# Quorvane Action Info\n# Name: Action %1\n# Handles: Files\n"
                                      "# Events: Dragged\n# Version: 1.0\n# MinQuorvaneVersion: 3.0\n\nputs 1\n")
                           .arg(i)
                           .toUtf8());
        }
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own controller
    // and window.
    PreferencesController m_prefs;
};

QString screenshotPath(const QString& name)
{
    // The folder is made on demand because saving an image doesn't create missing directories.
    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}
} // namespace

TEST_F(PreferencesTest, ShowingOpensTheGeneralPaneCentredClosesTheGridAndAddsNoSecondItem)
{
    // The grid is opened first so that its closing by showPrefs can be seen; with a closed grid
    // the later check would prove nothing.
    m_controller->prepareGrid();
    m_controller->openGrid();
    ASSERT_TRUE(m_controller->isGridOpen());

    m_prefs.showPrefs();
    QMainWindow* window = m_prefs.window();
    EXPECT_TRUE(m_prefs.isShowingPreferences());
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_EQ(m_prefs.shownView(), m_prefs.generalView());
    EXPECT_TRUE(m_prefs.toolbarItem(PreferencesController::General)->isChecked());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("General - Quorvane"));
    EXPECT_EQ(WindowLevel::get(window), WindowLevel::ProgramWindow);
    EXPECT_EQ(ProgramWindows::role(window), ProgramWindows::Preferences);
    // Without animation: the frame is there at once, around the pane, in the screen's middle.
    EXPECT_FALSE(m_prefs.isResizing());
    EXPECT_EQ(m_prefs.contentView()->size(), m_prefs.generalView()->size());
    const QPoint centre = window->screen()->availableGeometry().center();
    // The distance is the sum of the x and y offsets. Centres of integer rectangles are rounded,
    // so one pixel off in each direction, a sum of 2, still counts as centred.
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 2)
        << window->frameGeometry().center().x() << "," << window->frameGeometry().center().y() << " " << centre.x()
        << "," << centre.y();

    // Showing the window again must not fill the toolbar a second time: it still holds three
    // items, with Updates last.
    m_prefs.showPrefs();
    EXPECT_EQ(m_prefs.toolbar()->actions().size(), 3);
    EXPECT_EQ(m_prefs.toolbar()->actions().last()->text(), QStringLiteral("Updates"));

    // Posted events are delivered before the grab, so that pending layout work is done when the
    // picture is taken.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(window->grab().save(screenshotPath(QStringLiteral("preferences-general.png"))));
}

TEST_F(PreferencesTest, PanesResizeTheWindowAnimatedKeepingItsTopLeftCorner)
{
    // Three actions keep the pane at its lowest height, 295, which is the size the checks below
    // rely on.
    installUserActions(3);
    m_prefs.showPrefs();
    QMainWindow* window = m_prefs.window();
    // The window is moved away from the centre before the corner is noted, so a resize that
    // centred it again would be caught.
    window->move(120, 90);
    const QPoint topLeft = window->frameGeometry().topLeft();

    // The pane itself has its final size at once; only the content view around it, and with it the
    // window, is animated.
    m_prefs.toolbarItem(PreferencesController::UserActions)->trigger();
    EXPECT_EQ(m_prefs.currentToolbarItem(), PreferencesController::UserActions);
    EXPECT_EQ(m_prefs.userActionsView()->size(), QSize(453, 295));
    EXPECT_TRUE(m_prefs.isResizing());
    // Half way, the window is between the two sizes.
    Scheduler::shared().advance(PreferencesController::ResizeDuration / 2);
    EXPECT_NE(m_prefs.contentView()->size(), QSize(453, 295));
    EXPECT_EQ(window->frameGeometry().topLeft(), topLeft);
    // With the half already passed this makes one and a half durations, safely beyond the end of
    // the animation.
    Scheduler::shared().advance(PreferencesController::ResizeDuration);
    EXPECT_FALSE(m_prefs.isResizing());
    EXPECT_EQ(m_prefs.contentView()->size(), QSize(453, 295));
    EXPECT_EQ(window->frameGeometry().topLeft(), topLeft);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("User Actions - Quorvane"));
    EXPECT_FALSE(m_prefs.generalView()->isVisible());

    // Choosing the pane shown changes nothing.
    const QRect frame = window->frameGeometry();
    // The frame and isResizing are both checked, since a needless animation between equal sizes
    // would leave the frame alone.
    m_prefs.toolbarItem(PreferencesController::UserActions)->trigger();
    EXPECT_FALSE(m_prefs.isResizing());
    EXPECT_EQ(window->frameGeometry(), frame);

    // The Updates pane asks its controller to refresh each time it is chosen.
    int prepared = 0;
    m_prefs.hooks().prepareUpdatesPanel = [&] { ++prepared; };
    m_prefs.toolbarItem(PreferencesController::Updates)->trigger();
    Scheduler::shared().advance(1);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(m_prefs.shownView(), m_prefs.updatesView());
    EXPECT_EQ(m_prefs.contentView()->size(), m_prefs.updatesView()->size());
    EXPECT_EQ(window->frameGeometry().topLeft(), topLeft);
}

TEST_F(PreferencesTest, TheUserActionsPaneGrowsWithTheNumberOfActions)
{
    // Heights go up in steps of 74: 295 up to 4 actions, 369 from 5, 443 from 8 and 517 from 12.
    // 40 actions still give 517, so the pane stops growing there. The counts on both sides of each
    // step pin its exact place.
    const struct {
        qsizetype count;
        int height;
    } cases[] = {{0, 295}, {4, 295}, {5, 369}, {6, 369}, {7, 369}, {8, 443}, {11, 443}, {12, 517}, {40, 517}};
    for (const auto& c : cases)
        EXPECT_EQ(PreferencesController::userActionsPaneHeight(c.count), c.height) << c.count;

    // The same rule through the window with real files: 9 actions fall in the range from 8 to 11,
    // hence 443.
    installUserActions(9);
    m_prefs.showPrefs();
    m_prefs.toolbarItem(PreferencesController::UserActions)->trigger();
    Scheduler::shared().advance(1);
    EXPECT_EQ(m_prefs.contentView()->size(), QSize(453, 443));
}

TEST_F(PreferencesTest, TheWindowFloatsOnlyWhileTheProgramIsActive)
{
    m_prefs.showPrefs();
    QMainWindow* window = m_prefs.window();
    // The activation handlers are called directly, so the test doesn't depend on the desktop
    // really moving the focus.
    m_prefs.applicationDidResignActive();
    EXPECT_EQ(WindowLevel::get(window), WindowLevel::Normal);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Dropped in place: still shown, never hidden to change its flags.
    EXPECT_TRUE(window->isVisible());
    m_prefs.applicationDidBecomeActive();
    EXPECT_EQ(WindowLevel::get(window), WindowLevel::ProgramWindow);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PreferencesTest, DraggingTheSliderShowsTheGridAtEachSizeAndClosesItAfterTheLastMove)
{
    // Enough tiles for a grid whose narrowest size allows icons of 64 points.
    storeTiles(ActionsCategoryId, 16);
    m_controller->prepareGrid();
    m_prefs.showPrefs();
    QSlider* slider = m_prefs.gridIconSizeSlider();
    // The loop below starts at 65. QSlider reports a value only when it changes, so starting from
    // 64 makes the first step a real move.
    ASSERT_EQ(slider->value(), 64);
    ASSERT_FALSE(m_controller->isGridOpen());
    // While the pane shows, the icons are made ready for the slider's largest size.
    const int largest = int(std::ceil(slider->maximum() * GridContentsScale::value()));
    EXPECT_EQ(Icons::sharedIcons().resizeCeiling(), QSize(largest, largest));
    int editModeExits = 0;
    // The observer only identifies the registration, so that it can be removed by address below.
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("QVExitGridEditMode"), nullptr,
                                                    [&](const Notification&) { ++editModeExits; });

    // Sixteen steps, 65 to 80, each of which must open or keep open the grid, lay it out at that
    // size, store the size and post one edit mode exit.
    for (int size = 65; size <= 80; ++size) {
        slider->setValue(size);
        EXPECT_TRUE(m_controller->isGridOpen()) << size;
        EXPECT_TRUE(m_controller->resizingFromSlider());
        EXPECT_EQ(m_controller->gridLayout()->iconSize(), size);
        EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), size);
        // The steps take 1.6 on the clock in all, far longer than the closing delay, so the grid
        // stays open only because each move starts the delay again.
        Scheduler::shared().advance(0.1);
    }
    EXPECT_EQ(editModeExits, 16);
    // The loop already let 0.1 pass after the last move. This makes 0.39 with the grid still open,
    // and the next 0.02 makes 0.41 with it closed, so the delay ends between the two.
    Scheduler::shared().advance(0.29);
    EXPECT_TRUE(m_controller->isGridOpen());
    Scheduler::shared().advance(0.02);
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_FALSE(m_controller->resizingFromSlider());
    EXPECT_EQ(m_prefs.gridIconSize(), 80);
    // Removed while the counter captured by reference is still alive.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    m_prefs.window()->hide();
    EXPECT_FALSE(Icons::sharedIcons().resizeCeiling().isValid());
}

TEST_F(PreferencesTest, LettingGoOfTheSliderDrawsTheGridAsAFreshOneAtThatSize)
{
    storeTiles(ActionsCategoryId, 16);
    m_controller->prepareGrid();
    m_prefs.showPrefs();
    QSlider* slider = m_prefs.gridIconSizeSlider();
    LayerHostWidget* view = m_controller->gridBackgroundView();
    const GridBackground& background = *m_controller->gridBackground();
    // Marks the slider as held without any mouse events; the moves below then count as one drag.
    slider->setSliderDown(true);
    QSize firstPicture;
    for (int size = 65; size <= 96; ++size) {
        slider->setValue(size);
        // Rendering makes the background take its contents, so the size noted after the first step
        // is that of a picture really drawn.
        view->renderToImage(1);
        if (!firstPicture.isValid())
            firstPicture = background.contents().size();
        Scheduler::shared().advance(0.05);
    }
    // While held, the background is the first step's picture stretched, not a new window-sized drawing.
    EXPECT_EQ(background.contents().size(), firstPicture);
    // The background has outgrown its picture. A contentsCenter other than the full unit rectangle
    // means that only the middle part is stretched, while the borders keep their proportions.
    EXPECT_NE(background.contents().size(), background.bounds().size().toSize());
    EXPECT_NE(background.contentsCenter(), QRectF(0, 0, 1, 1));
    // Letting go ends the slider's resizing at once, but the grid remains open for a moment, which
    // is when the released picture is taken.
    slider->setSliderDown(false);
    EXPECT_FALSE(m_controller->resizingFromSlider());
    Scheduler::shared().advance(0.05);
    ASSERT_TRUE(m_controller->isGridOpen());
    const QImage released = view->renderToImage(1);
    EXPECT_EQ(background.contents().size(), background.bounds().size().toSize());
    EXPECT_EQ(background.contentsCenter(), QRectF(0, 0, 1, 1));

    // Enough time for the closing delay and the closing itself. The grid is then rebuilt at the
    // same stored size and opened without the slider, to give the picture to compare with.
    Scheduler::shared().advance(1);
    ASSERT_FALSE(m_controller->isGridOpen());
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    const QImage fresh = view->renderToImage(1);
    // Checked first, so that the pixel count compares like with like.
    ASSERT_EQ(released.size(), fresh.size());
    EXPECT_EQ(differingPixels(released, fresh), 0);
    m_controller->closeGrid();
    Scheduler::shared().advance(1);
    m_prefs.window()->hide();
}

TEST_F(PreferencesTest, TheSlidersFirstStepAfterARebuildStretchesTheEarlierGridsPicture)
{
    storeTiles(ActionsCategoryId, 16);
    // A closed grid keeps the background's picture only while the slider can move.
    m_prefs.showPrefs();
    m_controller->prepareGrid();
    m_controller->openGrid();
    LayerHostWidget* view = m_controller->gridBackgroundView();
    view->renderToImage(1);
    // A QImage copy shares its data and keeps the same cacheKey, so this copy can identify the
    // picture after the grid is closed and rebuilt.
    const QImage earlier = m_controller->gridBackground()->contents();
    ASSERT_FALSE(earlier.isNull());
    m_controller->closeGrid();
    Scheduler::shared().advance(1);

    // A rebuild opened by the slider: its first step shows the earlier picture stretched.
    m_controller->prepareGrid();
    m_prefs.showPrefs();
    QSlider* slider = m_prefs.gridIconSizeSlider();
    slider->setSliderDown(true);
    // A step relative to the current value is a real change whatever size is stored, as long as
    // the slider has room for it.
    slider->setValue(slider->value() + 8);
    view->renderToImage(1);
    // Taken after prepareGrid, so that it refers to the background of the rebuilt grid.
    const GridBackground& background = *m_controller->gridBackground();
    // Equal cache keys mean the very same image data. Comparing sizes or pixels couldn't tell the
    // earlier picture from an identical new drawing.
    EXPECT_EQ(background.contents().cacheKey(), earlier.cacheKey());
    EXPECT_NE(background.contentsCenter(), QRectF(0, 0, 1, 1));
    slider->setSliderDown(false);
    // Rendered again without moving the clock: the full drawing has to be there at the first
    // rendering after the release.
    view->renderToImage(1);
    EXPECT_EQ(background.contents().size(), background.bounds().size().toSize());
    EXPECT_EQ(background.contentsCenter(), QRectF(0, 0, 1, 1));
    Scheduler::shared().advance(1);

    // Opened any other way after a rebuild, it is drawn in full.
    m_controller->prepareGrid();
    m_controller->openGrid();
    view->renderToImage(1);
    EXPECT_EQ(m_controller->gridBackground()->contents().size(),
              m_controller->gridBackground()->bounds().size().toSize());
    EXPECT_EQ(m_controller->gridBackground()->contentsCenter(), QRectF(0, 0, 1, 1));
    m_controller->closeGrid();
    Scheduler::shared().advance(1);
    m_prefs.window()->hide();
}

TEST_F(PreferencesTest, ShownAfterTheGridClosedWithoutItThePaneDrawsTheBackgroundForTheSlidersFirstStepToStretch)
{
    storeTiles(ActionsCategoryId, 16);
    m_controller->prepareGrid();
    m_controller->openGrid();
    LayerHostWidget* view = m_controller->gridBackgroundView();
    view->renderToImage(1);
    m_controller->closeGrid();
    Scheduler::shared().advance(1);
    const GridBackground& background = *m_controller->gridBackground();
    // The starting point: closed while no preferences window shows, the grid has given its picture
    // up.
    ASSERT_TRUE(background.contents().isNull());

    // The pane draws the closed grid's background when it shows and lets it go when it hides.
    m_prefs.showPrefs();
    EXPECT_FALSE(background.contents().isNull());
    m_prefs.window()->hide();
    EXPECT_TRUE(background.contents().isNull());

    m_prefs.showPrefs();
    // Kept to show by its cacheKey that the slider's first step reuses the picture drawn ahead
    // instead of drawing another.
    const QImage ahead = background.contents();
    ASSERT_FALSE(ahead.isNull());
    QSlider* slider = m_prefs.gridIconSizeSlider();
    slider->setSliderDown(true);
    slider->setValue(slider->value() + 8);
    ASSERT_TRUE(m_controller->isGridOpen());
    view->renderToImage(1);
    EXPECT_EQ(background.contents().cacheKey(), ahead.cacheKey());
    EXPECT_NE(background.contentsCenter(), QRectF(0, 0, 1, 1));
    slider->setSliderDown(false);
    view->renderToImage(1);
    EXPECT_EQ(background.contents().size(), background.bounds().size().toSize());
    EXPECT_EQ(background.contentsCenter(), QRectF(0, 0, 1, 1));
    Scheduler::shared().advance(1);
    m_prefs.window()->hide();
}

TEST_F(PreferencesTest, ShownWhileTheGridIsClosedThePaneDecodesTheIconsAheadAndTheSlidersFirstStepDecodesNone)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 16);
    Icons& icons = Icons::sharedIcons();
    // A grid built but not shown: once its icons are in, their drawn copies are released.
    m_controller->prepareGrid();
    // Loading the icons takes real time, so the test polls for it with a limit instead of
    // advancing the fake clock.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return icons.displayCopiesArrived(); }, 30000));
    ASSERT_FALSE(m_controller->isGridOpen());

    m_prefs.showPrefs();
    ASSERT_TRUE(icons.resizeCeiling().isValid());
    // The copies for resizing must be ready before the slider moves; otherwise the first step
    // could have to decode files itself and the count below would say nothing.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return icons.resizeCopiesReady(); }, 30000));
    // Icons is shared and may have counted earlier decodes, so only the difference matters.
    const int decodedBefore = icons.resizeDecodesOnMainThread();
    QSlider* slider = m_prefs.gridIconSizeSlider();
    slider->setValue(slider->value() + 1);
    ASSERT_TRUE(m_controller->isGridOpen());
    // Each tile's icon must already have the exact pixel size of the new step: 65 points at scale
    // 1.5 are 97.5, rounded up to 98.
    const int pixels = int(std::ceil(slider->value() * GridContentsScale::value()));
    for (qint64 id : ids) {
        const ActionLayerPtr tile = tileWithId(id);
        ASSERT_TRUE(tile) << id;
        EXPECT_EQ(tile->icon().size(), QSize(pixels, pixels)) << id;
    }
    EXPECT_EQ(icons.resizeDecodesOnMainThread(), decodedBefore) << "the first step decoded full files";

    Scheduler::shared().advance(1);
    ASSERT_FALSE(m_controller->isGridOpen());
    m_prefs.window()->hide();
    EXPECT_FALSE(icons.resizeCeiling().isValid());
}

TEST_F(PreferencesTest, AStoredSizeBelowTheGridsMinimumIsRaisedWithoutOpeningTheGrid)
{
    // Only asks for the window. This test never calls showPrefs, so the size is corrected with no
    // pane on screen.
    m_prefs.window();
    UserDefaults::standard().setObject(8, QStringLiteral("GridIconSize"));
    // Building the grid works out its smallest icon size and passes it to m_prefs through the hook
    // from SetUp, which raises the stored 8.
    m_controller->prepareGrid();
    const int minimum = m_prefs.minimumGridIconSize();
    // If the minimum were 8 or less, nothing would have to be raised and the checks below would
    // pass for no reason.
    ASSERT_GT(minimum, 8);
    EXPECT_EQ(m_prefs.gridIconSizeSlider()->minimum(), minimum);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), minimum);
    EXPECT_EQ(m_prefs.gridIconSizeSlider()->value(), minimum);
    // The flag is down again, so the next change by the user has its usual effects.
    EXPECT_FALSE(m_prefs.updateGridIconSizeWithoutSideEffects());
    // Gives an opening that was merely put off the time to happen before the grid is checked.
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->isGridOpen());

    // A size above the slider's range shows at its end, and is left as stored.
    UserDefaults::standard().setObject(900, QStringLiteral("GridIconSize"));
    EXPECT_EQ(m_prefs.gridIconSizeSlider()->value(), m_prefs.gridIconSizeSlider()->maximum());
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), 900);
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->isGridOpen());
}

TEST_F(PreferencesTest, ShowingAndClosingTheWindowLeavesTheStoredIconSizeAsItIs)
{
    storeTiles(ActionsCategoryId, 16);
    m_controller->prepareGrid();
    // As a settings file may hold it: whole, not whole, as text, beyond the slider's range.
    const QList<QVariant> stored = {QVariant(90), QVariant(89.6), QVariant(QStringLiteral("90.4")), QVariant(500)};
    for (const QVariant& value : stored) {
        SCOPED_TRACE(value.toString().toStdString());
        UserDefaults::standard().setObject(value, QStringLiteral("GridIconSize"));
        // Read back rather than taken from the list, so the comparison is with what the defaults
        // hold, type included: 89.6 must not turn into 90, nor the text into a number.
        const QVariant before = UserDefaults::standard().objectForKey(QStringLiteral("GridIconSize"));
        // The window as a new start of the program makes it, shown and closed twice.
        PreferencesController prefs;
        for (int round = 0; round < 2; ++round) {
            prefs.showPrefs();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
            // Losing and regaining activity changes the window's level and flags while it shows;
            // that must not write the size either.
            prefs.applicationDidResignActive();
            prefs.applicationDidBecomeActive();
            prefs.window()->close();
            // Delayed work, whether posted or scheduled, is run before the comparison, so that a
            // late write would be noticed.
            QCoreApplication::sendPostedEvents();
            Scheduler::shared().advance(1);
            EXPECT_EQ(UserDefaults::standard().objectForKey(QStringLiteral("GridIconSize")), before);
        }
        EXPECT_FALSE(m_controller->isGridOpen());
    }
}

TEST_F(PreferencesTest, TheGeneralPanesControlsFollowAndWriteTheirKeys)
{
    m_prefs.showPrefs();
    for (const char* name : {"AnimateGrid", "PlaySounds", "NotificationsEnabled", "ScreenTopDragEnabled",
                             "ServiceKeyOverlays", "JiggleDisabled", "KeepTaskDescriptionFiles"}) {
        SCOPED_TRACE(name);
        const QString key = QLatin1String(name);
        QCheckBox* box = m_prefs.checkBoxForKey(key);
        ASSERT_NE(box, nullptr);
        // Whatever the key's value is at the start, the click must store its opposite and setting
        // it back must move the box, so both directions are tested.
        const bool first = UserDefaults::standard().boolForKey(key);
        EXPECT_EQ(box->isChecked(), first);
        box->click();
        EXPECT_EQ(UserDefaults::standard().boolForKey(key), !first);
        // Tells a value written by the click from one that merely comes from a registered default.
        EXPECT_TRUE(UserDefaults::standard().hasStoredValue(key));
        UserDefaults::standard().setBool(first, key);
        EXPECT_EQ(box->isChecked(), first);
    }
    QComboBox* position = m_prefs.serviceKeyOverlaysPosition();
    // The index is stored as it is: choosing entry 3 writes 3, and writing 2 selects entry 2.
    position->setCurrentIndex(3);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("ServiceKeyOverlaysPosition")), 3);
    UserDefaults::standard().setObject(2, QStringLiteral("ServiceKeyOverlaysPosition"));
    EXPECT_EQ(position->currentIndex(), 2);

    // The launch-at-login box writes its key and switches the login item.
    QList<bool> toggled;
    m_prefs.hooks().toggleLaunchAtLogin = [&](bool enabled) { toggled << enabled; };
    QCheckBox* login = m_prefs.launchAtLogin();
    // A known start, so that the two clicks give true and then false. The hook is already in
    // place, and the list must hold just those two calls, so this line must not reach it.
    login->setChecked(false);
    login->click();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("LaunchAtLogin")));
    login->click();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("LaunchAtLogin")));
    EXPECT_EQ(toggled, (QList<bool>{true, false}));

    // The recorder is joined to the grid shortcut and shows what the hot key reports.
    m_prefs.hooks().shortcutProblem = [] { return QStringLiteral("in use by another program"); };
    UserDefaults::standard().setObject(
        QVariantMap{
            {QStringLiteral("keyCode"), int(Qt::Key_G)},
            {QStringLiteral("modifierFlags"), qint64(RecordedShortcut::CommandFlag | RecordedShortcut::OptionFlag)}},
        RecordedShortcut::ToggleGridKey);
    // Shown again after the hook and the shortcut are set, so that the recorder takes up both.
    m_prefs.showPrefs();
    EXPECT_EQ(m_prefs.toggleGridShortcutView()->defaultsKey(), RecordedShortcut::ToggleGridKey);
    EXPECT_TRUE(m_prefs.toggleGridShortcutView()->text().contains(QStringLiteral("in use by another program")));
}
