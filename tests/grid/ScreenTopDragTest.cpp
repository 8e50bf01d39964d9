#include "ScreenTopDragWindowController.h"

#include "ActionLayer.h"
#include "DragWatch.h"
#include "GridAction.h"
#include "GridLayout.h"
#include "EventsView.h"
#include "GridControllerHooks.h"
#include "GridTestSupport.h"
#include "LayerHostWidget.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "ScreenTopDragView.h"
#include "ScreenTopDragWindow.h"
#include "Sound.h"
#include "StatusItemFrameSource.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Stands in for the X server: the test starts drags and holds the button.
struct FakeDesktop {
    std::function<void(const DragStart&)> dragStarted;
    std::function<void(const QStringList& types)> dragEntered;
    bool buttonDown = false;
    int pointerReads = 0;
};

class FakeDragWatchBackend : public DragWatchBackend {
public:
    explicit FakeDragWatchBackend(std::shared_ptr<FakeDesktop> desktop) : m_desktop(std::move(desktop)) {}
    bool install(std::function<void(const DragStart&)> dragStarted,
                 std::function<void(const QStringList& types)> dragEntered) override
    {
        m_desktop->dragStarted = std::move(dragStarted);
        m_desktop->dragEntered = std::move(dragEntered);
        return true;
    }
    std::optional<bool> pointerButtonDown() override
    {
        ++m_desktop->pointerReads;
        return m_desktop->buttonDown;
    }

private:
    std::shared_ptr<FakeDesktop> m_desktop;
};

// The status item in the middle of the top edge of the first screen.
class FixedStatusItem : public StatusItemFrameSource {
public:
    std::optional<QRectF> frameOnScreen(QScreen*) const override { return frame; }
    QRectF frame;
};

const QStringList FileTypes{QStringLiteral("text/uri-list"), QStringLiteral("text/x-moz-url"),
                            QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING")};

class ScreenTopDragTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        storeTiles(2, 4);
        m_controller->prepareGrid();
        const QRectF screen = ScreenCoordinates::screenFrame(QGuiApplication::primaryScreen());
        m_item.frame = QRectF(screen.center().x() - 13, screen.y() + screen.height() - 22, 26, 22);
        m_controller->setStatusItem(&m_item);
        // Every opening of the grid brings the events view's tracking up to date.
        GridControllerHooks::shared().updateTrackingAreas = [this] { ++m_opens; };

        m_desktop = std::make_shared<FakeDesktop>();
        m_strip = std::make_unique<ScreenTopDragWindowController>(std::make_unique<FakeDragWatchBackend>(m_desktop));
        m_strip->addMouseDraggedEventMonitor();
        m_strip->setupScreenTopDragWindow();
        Scheduler::shared().advance(1);
    }

    void TearDown() override
    {
        m_strip.reset();
        m_controller->setStatusItem(nullptr);
        GridFixture::TearDown();
    }

    // Another program presses the button and starts a drag.
    void startDrag(const QStringList& types, bool typesKnown = true, bool fromThisProgram = false)
    {
        m_desktop->buttonDown = true;
        DragStart start;
        start.types = typesKnown ? types : QStringList();
        start.typesKnown = typesKnown;
        start.fromThisProgram = fromThisProgram;
        ASSERT_TRUE(m_desktop->dragStarted);
        m_desktop->dragStarted(start);
    }

    void release()
    {
        m_desktop->buttonDown = false;
        Scheduler::shared().advance(DragWatch::PollInterval);
    }

    bool stripShown() const
    {
        return m_strip->isShowingDragWindow() && m_strip->window()->isVisible() &&
               !m_strip->window()->ignoresMouseEvents() && m_strip->dragAreaLayer()->opacity() == 1;
    }

    // A drag of `mime` from another program enters or leaves the strip.
    void enterStrip(const QMimeData& mime)
    {
        QDragEnterEvent event(QPoint(100, 50), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_strip->dragView(), &event);
        m_lastEnterAccepted = event.isAccepted();
        m_lastEnterAction = event.dropAction();
    }

    void leaveStrip()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(m_strip->dragView(), &event);
    }

    static std::unique_ptr<QMimeData> fileDrag(const QString& path)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(path)});
        return mime;
    }

    FixedStatusItem m_item;
    std::shared_ptr<FakeDesktop> m_desktop;
    std::unique_ptr<ScreenTopDragWindowController> m_strip;
    int m_opens = 0;
    bool m_lastEnterAccepted = false;
    Qt::DropAction m_lastEnterAction = Qt::CopyAction;
};

TEST_F(ScreenTopDragTest, TheStripIsALevel126PanelThatShowsTheDragAreaImageAndStartsHidden)
{
    ScreenTopDragWindow* window = m_strip->window();
    EXPECT_EQ(WindowLevel::get(window), WindowLevel::ScreenTopStrip);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_EQ(window->layerView()->rootLayer(), m_strip->dragAreaLayer());
    EXPECT_FALSE(m_strip->dragAreaLayer()->contents().isNull()) << "the image \"drag-area\" is missing";
    EXPECT_EQ(m_strip->dragAreaLayer()->opacity(), 0);
    // There is no dock on these desktops: nothing is ever caught from one.
    EXPECT_FALSE(m_strip->checkStacksPasteboardWindowController().stacksPasteboard().has_value());
    EXPECT_FALSE(m_strip->dragFromitunes());
}

// What a drag that begins shows, and how its release resets everything.
TEST_F(ScreenTopDragTest, ADragThatBeginsShowsTheStripWhenATileCouldTakeItAndItsReleaseHidesIt)
{
    struct Case {
        const char* name;
        QStringList types;
        bool typesKnown;
        bool fromThisProgram;
        bool enabled;
        bool shows;
        bool dragInProgress;
    };
    const QList<Case> cases{
        {"files", FileTypes, true, false, true, true, true},
        {"text",
         {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING")},
         true,
         false,
         true,
         true,
         true},
        {"an image",
         {QStringLiteral("image/png"), QStringLiteral("application/x-qt-image")},
         true,
         false,
         true,
         true,
         true},
        {"a colour only", {QStringLiteral("application/x-color")}, true, false, true, false, false},
        {"text with the excluded type",
         {QStringLiteral("text/plain"), QStringLiteral("com.adobe.cep.dnd.pasteboardtype")},
         true,
         false,
         true,
         false,
         false},
        {"types told only on entering", {}, false, false, true, true, true},
        {"the program's own drag", FileTypes, true, true, true, false, false},
        {"files with the strip turned off", FileTypes, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setBool(c.enabled, QStringLiteral("ScreenTopDragEnabled"));
        startDrag(c.types, c.typesKnown, c.fromThisProgram);
        // At once, not at the next reading of the pointer.
        EXPECT_EQ(stripShown(), c.shows);
        EXPECT_EQ(m_controller->globalDragInProgress(), c.dragInProgress);
        EXPECT_EQ(m_strip->dragWatch().isPolling(), !c.fromThisProgram);
        if (c.shows) {
            EXPECT_EQ(QRectF(m_strip->window()->geometry()).center().x(),
                      ScreenCoordinates::toQt(m_item.frame).center().x());
        }

        // The button is still down at the next readings: nothing changes.
        Scheduler::shared().advance(3 * DragWatch::PollInterval);
        EXPECT_EQ(stripShown(), c.shows);

        release();
        EXPECT_FALSE(m_controller->globalDragInProgress());
        EXPECT_FALSE(m_strip->isShowingDragWindow());
        EXPECT_FALSE(m_strip->dragWatch().isPolling());
        EXPECT_TRUE(m_strip->window()->ignoresMouseEvents());
        EXPECT_EQ(m_strip->dragAreaLayer()->opacity(), 0);
        // The window itself goes a little later.
        if (c.shows) {
            EXPECT_TRUE(m_strip->window()->isVisible());
            Scheduler::shared().advance(ScreenTopDragWindowController::OrderOutDelay);
        }
        EXPECT_FALSE(m_strip->window()->isVisible());
        Scheduler::shared().advance(1);
    }
}

TEST_F(ScreenTopDragTest, ThePointerIsReadOnlyWhileADragRuns)
{
    // Idle, and a press that starts no drag: no reading at all, nothing shown.
    Scheduler::shared().advance(10);
    m_desktop->buttonDown = true;
    Scheduler::shared().advance(10);
    EXPECT_EQ(m_desktop->pointerReads, 0);
    EXPECT_FALSE(m_strip->window()->isVisible());
    EXPECT_FALSE(m_controller->globalDragInProgress());

    startDrag(FileTypes);
    Scheduler::shared().advance(1.0 + DragWatch::PollInterval / 2);
    EXPECT_EQ(m_desktop->pointerReads, 10);
    release();
    const int reads = m_desktop->pointerReads;
    // After the release the old drag does not show the strip again, however long the button is held.
    m_desktop->buttonDown = true;
    Scheduler::shared().advance(10);
    EXPECT_EQ(m_desktop->pointerReads, reads);
    EXPECT_FALSE(m_strip->window()->isVisible());
}

// The pointer's screen is followed only while the strip shows: then a move to another screen hides it.
TEST_F(ScreenTopDragTest, ThePointersScreenIsNeededOnlyWhileTheStripShows)
{
    std::vector<bool> needs;
    GridControllerHooks::shared().pointerScreenNeeded = [&needs](bool needed) { needs.push_back(needed); };
    const auto lastNeed = [&needs] {
        return needs.empty() ? std::optional<bool>() : std::optional<bool>(needs.back());
    };

    startDrag(QStringList{QStringLiteral("application/x-nothing-takes-this")});
    EXPECT_NE(lastNeed(), std::optional<bool>(true)) << "a strip that does not show needs nothing";
    release();

    startDrag(FileTypes);
    ASSERT_TRUE(stripShown());
    EXPECT_EQ(lastNeed(), std::optional<bool>(true));
    release();
    EXPECT_EQ(lastNeed(), std::optional<bool>(false));

    startDrag(FileTypes);
    EXPECT_EQ(lastNeed(), std::optional<bool>(true));
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("QVMouseChangedScreen"), nullptr,
        {{QStringLiteral("screen"), QVariant::fromValue(QGuiApplication::primaryScreen())}});
    EXPECT_EQ(lastNeed(), std::optional<bool>(false)) << "the strip rebuilt hidden needs it no longer";
    release();
    GridControllerHooks::shared().pointerScreenNeeded = nullptr;
}

TEST_F(ScreenTopDragTest, TheGridIsOpenedOnceByADragEnteringTheStripAndClosedAfterTheDragLeftIt)
{
    startDrag({}, false);
    ASSERT_TRUE(stripShown());
    const auto mime = fileDrag(m_folder);
    enterStrip(*mime);
    EXPECT_EQ(m_opens, 1);
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_TRUE(m_controller->gridOpenedFromScreenTopDrag());
    EXPECT_EQ(m_controller->lastDragSender().filenames(), QStringList{m_folder});
    EXPECT_TRUE(m_lastEnterAccepted);
    EXPECT_EQ(m_lastEnterAction, Qt::IgnoreAction);
    // The grid's opening hides the strip; until the drag moves on, it is still in it and the grid stays.
    EXPECT_FALSE(m_strip->isShowingDragWindow());
    EXPECT_TRUE(m_strip->isMouseOverDragArea());
    EXPECT_TRUE(GridControllerHooks::shared().isMouseOverDragArea());
    m_controller->hideGridAfterDragExited();
    EXPECT_TRUE(m_controller->isGridOpen());

    // Entering again while the grid is open opens nothing.
    leaveStrip();
    enterStrip(*mime);
    EXPECT_EQ(m_opens, 1);
    leaveStrip();
    EXPECT_FALSE(m_strip->isMouseOverDragArea());

    // Nowhere near the grid or the status item: it closes 0.8 s after the drag left.
    Scheduler::shared().advance(ScreenTopDragWindow::HideGridAfterDragExitedDelay - 0.01);
    EXPECT_TRUE(m_controller->isGridOpen());
    Scheduler::shared().advance(0.02);
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_FALSE(m_controller->gridOpenedFromScreenTopDrag());
}

TEST_F(ScreenTopDragTest, TheGridStaysOpenWhenTheDragReachedTheGridOrTheStatusItem)
{
    for (const bool overGrid : {true, false}) {
        SCOPED_TRACE(overGrid ? "over the grid" : "over the status item");
        startDrag(FileTypes);
        const auto mime = fileDrag(m_folder);
        enterStrip(*mime);
        ASSERT_TRUE(m_controller->isGridOpen());
        if (overGrid)
            GridControllerHooks::shared().eventsViewDragInProgress = [] { return true; };
        else
            m_controller->statusItemDragEntered();
        Scheduler::shared().advance(2);
        EXPECT_TRUE(m_controller->isGridOpen());
        EXPECT_EQ(m_opens, overGrid ? 1 : 2);

        GridControllerHooks::shared().eventsViewDragInProgress = nullptr;
        m_controller->closeGrid();
        release();
        Scheduler::shared().advance(2);
    }
}

TEST_F(ScreenTopDragTest, DragsNoTileCanTakeDoNotOpenTheGridFromTheStrip)
{
    startDrag({}, false);
    ASSERT_TRUE(stripShown());
    QMimeData colour;
    colour.setData(QStringLiteral("application/x-color"), QByteArray(8, '\0'));
    enterStrip(colour);
    EXPECT_FALSE(m_lastEnterAccepted);
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_FALSE(m_strip->isMouseOverDragArea());
    EXPECT_FALSE(m_strip->isShowingDragWindow()) << "the strip stays for a drag it refuses";
    EXPECT_FALSE(m_controller->globalDragInProgress());

    // Web addresses are not files.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
    enterStrip(web);
    EXPECT_FALSE(m_controller->isGridOpen());

    QMimeData text;
    text.setText(QStringLiteral("words"));
    enterStrip(text);
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_EQ(m_controller->lastDragSender().string(), QStringLiteral("words"));
}

// A source that keeps its types for the window it enters tells them as its drag enters one of the
// program's windows: the strip goes when nothing there is for a tile.
TEST_F(ScreenTopDragTest, TypesToldOnEnteringDecideWhetherTheStripStays)
{
    struct Case {
        const char* name;
        QList<QStringList> told;
        bool stays;
    };
    const QList<Case> cases{
        {"a colour only", {{QStringLiteral("application/x-color")}}, false},
        {"files", {FileTypes}, true},
        {"nothing", {{}}, false},
        {"files, then a colour on entering another window", {FileTypes, {QStringLiteral("application/x-color")}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startDrag({}, false);
        ASSERT_TRUE(stripShown());
        ASSERT_TRUE(m_desktop->dragEntered);
        for (const QStringList& types : c.told)
            m_desktop->dragEntered(types);
        EXPECT_EQ(m_strip->isShowingDragWindow(), c.stays);
        EXPECT_EQ(m_controller->globalDragInProgress(), c.stays);
        Scheduler::shared().advance(ScreenTopDragWindowController::OrderOutDelay);
        EXPECT_EQ(m_strip->window()->isVisible(), c.stays);
        release();
        Scheduler::shared().advance(1);
    }

    // Types told while no drag runs, or by a drag whose types were listed from its start, change nothing.
    m_desktop->dragEntered({QStringLiteral("application/x-color")});
    startDrag(FileTypes);
    m_desktop->dragEntered({QStringLiteral("application/x-color")});
    EXPECT_TRUE(stripShown());
    release();
}

// A drag that ended without a drop on a tile leaves the open grid: its tiles are no longer dimmed
// for that drag.
TEST_F(ScreenTopDragTest, ADragsEndEnablesTheTilesOfTheOpenGridAgain)
{
    m_controller->setEventsView(new EventsView);
    m_controller->prepareGrid();
    const auto dimmed = [this] {
        QList<qint64> ids;
        for (const ActionLayerPtr& tile : m_controller->gridLayout()->editableActionLayers()) {
            if (tile->disabled())
                ids.append(tile->gridAction()->aId());
        }
        return ids;
    };

    // Text opens the grid from the strip: tiles that take files only are dimmed.
    startDrag({}, false);
    QMimeData text;
    text.setText(QStringLiteral("words"));
    enterStrip(text);
    ASSERT_TRUE(m_controller->isGridOpen());
    EXPECT_TRUE(dimmed().contains(GridLayout::StashlineBaseActionId)) << dimmed().size();
    release();
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_EQ(dimmed(), QList<qint64>());
}

TEST_F(ScreenTopDragTest, TheDragsEndClearsADragLeftInTheStripWhoseLeavingNeverCame)
{
    startDrag(FileTypes);
    const auto mime = fileDrag(m_folder);
    enterStrip(*mime);
    ASSERT_TRUE(m_strip->isMouseOverDragArea());
    ASSERT_TRUE(m_controller->dragPending());
    release();
    EXPECT_FALSE(m_strip->isMouseOverDragArea());
    // Nor does the open grid hold the ended drag's items: a key typed now runs its tile as a click.
    EXPECT_TRUE(m_controller->lastDragSender().isEmpty());
    EXPECT_FALSE(m_controller->dragPending());
}

// At a bottom panel the grid stands over the strip that opens it: a tile may come to lie under the
// pointer that has just entered the strip. The drag let go there runs nothing; the tile takes the drag
// once the pointer has moved onto it.
TEST_F(ScreenTopDragTest, ATileTheGridOpensUnderTheDragTakesItOnlyOnceThePointerHasMovedOntoIt)
{
    // The status item in a panel along the bottom edge (y up).
    const QRectF screen = ScreenCoordinates::screenFrame(QGuiApplication::primaryScreen());
    m_item.frame.moveTop(screen.y());
    // A drop plays no sound here.
    Sound::setPlayer([](const QString&) {});
    auto* view = new EventsView;
    m_controller->setEventsView(view);
    m_controller->prepareGrid();
    Scheduler::shared().advance(1);
    // A point of a tile near its lower edge (its label), on the screen.
    const auto lowerPoint = [this](const LayerPtr& layer) {
        const QRectF bounds = layer->bounds();
        const QPointF p = layer->convertPointToLayer(QPointF(bounds.center().x(), bounds.y() + 4), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return host->mapToGlobal(host->fromLayerSpace(p)).toPoint();
    };
    const auto moveFilesTiles = [this] {
        QList<ActionLayerPtr> tiles;
        for (const ActionLayerPtr& tile : m_controller->gridLayout()->editableActionLayers()) {
            if (tile->gridAction() && tile->gridAction()->type() == QLatin1String("Move Files"))
                tiles.append(tile);
        }
        return tiles;
    };

    // Where the grid will stand: a "Move Files" tile over the strip, and another one.
    startDrag(FileTypes);
    ASSERT_TRUE(stripShown());
    const QRect strip = m_strip->window()->geometry();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    layOut();
    std::optional<QPoint> entered;
    std::optional<QPoint> elsewhere;
    for (const ActionLayerPtr& tile : moveFilesTiles()) {
        const QPoint point = lowerPoint(tile);
        (strip.contains(point) && !entered ? entered : elsewhere) = point;
    }
    ASSERT_TRUE(entered && elsewhere) << "no Move Files tile lies over the strip";
    m_controller->closeGrid();
    release();
    Scheduler::shared().advance(1);

    const QString source = TestEnvironment::home() + QStringLiteral("/Source");
    QDir().mkpath(source);
    for (const bool movesAwayFirst : {false, true}) {
        SCOPED_TRACE(movesAwayFirst ? "moved off the tile and back" : "let go where it entered");
        const QString file = source + (movesAwayFirst ? QStringLiteral("/Second.txt") : QStringLiteral("/First.txt"));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.close();
        const auto mime = fileDrag(file);
        startDrag(FileTypes);
        QCursor::setPos(*entered);
        enterStrip(*mime);
        ASSERT_TRUE(m_controller->isGridOpen());
        Scheduler::shared().advance(1);
        layOut();

        const QPoint at = view->mapFromGlobal(*entered);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        const auto moveTo = [&](QPoint point) {
            QDragMoveEvent move(view->mapFromGlobal(point), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(view, &move);
        };
        moveTo(*entered);
        moveTo(*entered + QPoint(2, 1));
        EXPECT_FALSE(view->willHandleItems()) << "the tile the grid opened under is lit";
        if (movesAwayFirst) {
            moveTo(*elsewhere);
            moveTo(*entered);
            EXPECT_TRUE(view->willHandleItems());
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        EXPECT_EQ(drop.isAccepted(), movesAwayFirst);
        waitForTasksToEnd();
        const QString moved = m_folder + QLatin1Char('/') + QFileInfo(file).fileName();
        EXPECT_EQ(QFileInfo::exists(moved), movesAwayFirst);
        EXPECT_EQ(QFileInfo::exists(file), !movesAwayFirst);

        m_controller->closeGrid();
        release();
        Scheduler::shared().advance(1);
    }
    Sound::setPlayer({});
}

TEST_F(ScreenTopDragTest, AClickOnTheShownStripPassesThroughIt)
{
    startDrag(FileTypes);
    ASSERT_TRUE(stripShown());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_strip->dragView(), &press);
    EXPECT_TRUE(m_strip->window()->ignoresMouseEvents());
}

TEST_F(ScreenTopDragTest, TheProgramsOwnDragEndHidesTheStripThroughTheMouseUpHook)
{
    startDrag(FileTypes);
    ASSERT_TRUE(stripShown());
    ASSERT_TRUE(GridControllerHooks::shared().mouseUp);
    GridControllerHooks::shared().mouseUp();
    EXPECT_FALSE(m_strip->isShowingDragWindow());
    EXPECT_FALSE(m_strip->dragWatch().isPolling());
    Scheduler::shared().advance(ScreenTopDragWindowController::OrderOutDelay);
    EXPECT_FALSE(m_strip->window()->isVisible());
}

TEST_F(ScreenTopDragTest, AChangeOfScreensOrOfThePointersScreenRebuildsTheStripHidden)
{
    for (int step = 0; step < 2; ++step) {
        startDrag(FileTypes);
        ASSERT_TRUE(stripShown());
        const LayerPtr before = m_strip->dragAreaLayer();
        if (step == 0) {
            m_controller->didChangeScreenParameters();
        } else {
            NotificationCenter::defaultCenter().postNotification(
                QStringLiteral("QVMouseChangedScreen"), nullptr,
                {{QStringLiteral("screen"), QVariant::fromValue(QGuiApplication::primaryScreen())}});
        }
        EXPECT_NE(m_strip->dragAreaLayer(), before);
        EXPECT_FALSE(m_strip->isShowingDragWindow());
        Scheduler::shared().advance(ScreenTopDragWindowController::OrderOutDelay);
        EXPECT_FALSE(m_strip->window()->isVisible());
        release();
        Scheduler::shared().advance(2);
    }
}

// Where the strip stands (y up): at the item's edge (under the item at the top, over it in a panel
// along the bottom), centred on the item's middle, inside the panel, within the screen.
TEST(ScreenTopDragPlacementTest, TheStripStandsAtTheStatusItemsEdgeWithinTheScreen)
{
    struct Case {
        const char* name;
        QRectF screen;
        double panel;
        QRectF item;
        bool atBottomEdge;
        QRectF strip;
    };
    const QSizeF size(200, 100);
    const QRectF screen(0, 0, 1280, 800);
    const QList<Case> cases{
        {"item in the middle", screen, 24, QRectF(627, 778, 26, 22), false, QRectF(540, 676, 200, 100)},
        {"item at the right edge", screen, 24, QRectF(1254, 778, 26, 22), false, QRectF(1080, 676, 200, 100)},
        {"item at the left edge", screen, 24, QRectF(0, 778, 26, 22), false, QRectF(0, 676, 200, 100)},
        {"no panel", screen, 0, QRectF(627, 778, 26, 22), false, QRectF(540, 700, 200, 100)},
        {"a fraction of the middle is dropped", screen, 0, QRectF(627.2, 778, 26, 22), false,
         QRectF(540, 700, 200, 100)},
        {"second screen, item near its left edge", QRectF(1280, 0, 1024, 768), 30, QRectF(1282, 746, 26, 22), false,
         QRectF(1280, 638, 200, 100)},
        {"bottom panel, item at the right edge", screen, 24, QRectF(1254, 1, 26, 22), true, QRectF(1080, 24, 200, 100)},
        {"bottom panel the desktop does not report", screen, 0, QRectF(627, 1, 26, 22), true, QRectF(540, 0, 200, 100)},
        {"second screen, bottom panel", QRectF(1280, 100, 1024, 768), 30, QRectF(1600, 104, 26, 22), true,
         QRectF(1513, 130, 200, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenTopDragWindowController::dragWindowFrame(c.screen, c.panel, c.item, size, c.atBottomEdge),
                  c.strip);
    }
}

} // namespace
