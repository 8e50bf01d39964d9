/*
 * Sends Qt drag events to an EventsView over a real three-tile grid and checks its answers to the
 * drag source, the light and badges on the tiles, and the task a drop starts. The fixture writes
 * two action files and stores the tiles before the grid opens. A test then turns a layer into a
 * point of the view and plays a drag there as enter, move, then drop or leave. Delays pass when a
 * test advances the shared Scheduler, and started tasks are read from the shared TasksController.
 * Both outlive a single test, as do the sound player and the special-actions hooks, so what a test
 * changes there has to be put back.
 */
#include "EventsView.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "DirectoryLocations.h"
#include "EventsHandler.h"
#include "GridDatabase.h"
#include "GridEventsWindow.h"
#include "GridLayer.h"
#include "GridTestSupport.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "Scheduler.h"
#include "Sound.h"
#include "Task.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "TextLayer.h"
#include "TextLayerBase.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kTextAction = QStringLiteral("Text Action");
const QString kFilesAction = QStringLiteral("Files Action");
// SetUp writes no action file for this name, so its tile relies on an action called "Move Files"
// being available already.
const QString kMoveFiles = QStringLiteral("Move Files");

// The events view over a real grid with three tiles: an action that takes text (with the Option
// and Command modifiers), one that takes files, and "Move Files". Drags are Qt's drag events sent
// to the view at the tiles' places on the screen.
class EventsViewTest : public GridFixture {
protected:
    // The order matters: the action files come first, then the tiles that name them, then the view
    // is given to the controller, and last the grid is built and opened. A view set after
    // prepareGrid would miss the layout that the rebuild hands over.
    void SetUp() override
    {
        GridFixture::SetUp();
        // A player that does nothing keeps the tests silent.
        Sound::setPlayer([](const QString&) {});
        installAction(kTextAction, QStringLiteral("Text"), QStringLiteral("# KeyModifiers: Option, Command\n"));
        installAction(kFilesAction, QStringLiteral("Files"));
        m_textId = storeTile(kTextAction, 0);
        m_filesId = storeTile(kFilesAction, 1);
        m_moveId = storeTile(kMoveFiles, 2);

        m_view = new EventsView;
        m_controller->setEventsView(m_view);
        m_controller->prepareGrid();
        m_controller->openGrid();
        // Lets one second pass on the scheduler so that the opening is over before tiles are laid
        // out and measured.
        Scheduler::shared().advance(1);
        layOut();
        ASSERT_EQ(m_view->gridLayout(), m_controller->gridLayout()) << "the rebuild hands the view its layout";
        // The tests use the results of tileWithId without checking them. A fatal failure here
        // makes gtest skip the test body, so a missing tile is reported instead of being
        // dereferenced.
        ASSERT_TRUE(tileWithId(m_textId) && tileWithId(m_filesId) && tileWithId(m_moveId));

        m_source = TestEnvironment::home() + QStringLiteral("/Source");
        QDir().mkpath(m_source);
    }

    void TearDown() override
    {
        // The tasks the drops started run to their end.
        waitForTasksToEnd();
        // Cleared after the wait, so that a task still finishing meets the silent player.
        Sound::setPlayer({});
        GridFixture::TearDown();
    }

    // Writes a minimal action file whose header takes the name for %1, the handled types for %2
    // and further header lines for %3. A non-empty `extra` has to bring its own line ending, as
    // the KeyModifiers line in SetUp does, or the blank line before the code is lost.
    static void installAction(const QString& name, const QString& handles, const QString& extra = QString())
    {
        const QString path =
            DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name + QStringLiteral(".quorvane");
        QDir().mkpath(DirectoryLocations::userActionsDirectory());
        QFile file(path);
        // A failure here returns from this helper alone; the caller runs on, but gtest still skips
        // the test body when it happens during SetUp.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: A test action.\n"
                                  "# Creator: Quorvane tests\n# URL: https://example.invalid/tests\n"
                                  "# Handles: %2\n# Events: Dragged\n%3\ndef dragged\nend\n")
                       .arg(name, handles, extra)
                       .toUtf8());
        // Closing writes out the buffered text before the cache is dropped, so the next parse
        // finds the whole file.
        file.close();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Adds a tile to the database and returns its row id. Name and type are both the action's
    // name. The grid is not told, so tiles have to be stored before SetUp prepares it.
    qint64 storeTile(const QString& type, int position)
    {
        GridAction tile;
        tile.setName(type);
        tile.setType(type);
        tile.setCategory(2);
        tile.setPosition(position);
        tile.setUsingDefaultIcon(false);
        const qint64 id = GridDatabase::sharedGridDatabase().addAction(tile.actionDict(), {{"path", m_folder}});
        EXPECT_GT(id, 0);
        // The icon is saved under the row id, so this can only follow addAction. It goes with
        // setUsingDefaultIcon(false) above, and its colour depends on the position.
        QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
        icon.fill(tileColor(position));
        Icons::sharedIcons().saveIcon(icon, id);
        return id;
    }

    // A point of a layer (its middle by default; y up within it) in the view's coordinates.
    QPoint pointOf(const LayerPtr& layer, std::optional<QPointF> inLayer = std::nullopt) const
    {
        // The layers live in the background view's host widget while the events go to m_view, so
        // the point travels from layer to host, from host to screen and from screen to view. The
        // result is rounded to whole pixels.
        const QPointF p = layer->convertPointToLayer(inLayer ? *inLayer : layer->bounds().center(), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p))).toPoint();
    }

    // Needs the folder that SetUp creates. An existing file of the same name is overwritten, and
    // the contents are written out when `file` is destroyed on return.
    QString sourceFile(const QString& name)
    {
        const QString path = m_source + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents");
        return path;
    }

    // The caller owns the data and has to keep it for the whole drag, because the Qt events hold a
    // bare pointer to it.
    static std::unique_ptr<QMimeData> textDrag(const QString& text = QStringLiteral("some words"))
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(text);
        return mime;
    }
    static std::unique_ptr<QMimeData> fileDrag(const QString& path)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(path)});
        return mime;
    }

    // What the drag source would learn from an event once the view has handled it. Qt creates
    // these events ignored, so `accepted` is true only if a handler accepted.
    struct Answer {
        bool accepted;
        Qt::DropAction action;
    };

    // Starts every simulated drag. QApplication passes later moves, drops and leaves to the widget
    // that accepted the enter, so without this they would not reach the view.
    Answer enter(const QMimeData& mime, QPoint at, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QDragEnterEvent event(at, actions, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(m_view, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    Answer move(const QMimeData& mime, QPoint at, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QDragMoveEvent event(at, actions, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(m_view, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    Answer drop(const QMimeData& mime, QPoint at, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QDropEvent event(QPointF(at), actions, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(m_view, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    // A leave event carries neither position nor data, so the view has to clean up from what it
    // remembers of the earlier events.
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(m_view, &event);
    }

    // The task a drop started, or null.
    static std::shared_ptr<Task> lastTask()
    {
        // Takes the end of the shared list, so a test has to read it right after its own drop.
        const auto& tasks = TasksController::sharedTasksController().tasks();
        return tasks.isEmpty() ? nullptr : tasks.last();
    }

    // A null badge makes the cast give null too, so an empty string means that the tile has no
    // badge or one that is not a text layer.
    static QString badgeSymbol(const LayerPtr& tile)
    {
        const LayerPtr badge = EventsView::keyModifierLayer(tile);
        const auto* text = dynamic_cast<const TextLayerBase*>(badge.get());
        return text ? text->string() : QString();
    }

    EventsView* m_view = nullptr;
    QString m_source;
    // Database ids from storeTile, used to look the tiles up with tileWithId.
    qint64 m_textId = 0;
    qint64 m_filesId = 0;
    qint64 m_moveId = 0;
};

TEST_F(EventsViewTest, TheTileUnderThePointerStandsForItsLabelAndBadges)
{
    const ActionLayerPtr tile = tileWithId(m_textId);
    EXPECT_EQ(m_view->getActiveLayer(pointOf(tile)), tile);
    ASSERT_TRUE(tile->labelLayer());
    EXPECT_EQ(m_view->getActiveLayer(pointOf(LayerPtr(tile->labelLayer()))), tile) << "a hit on the label is the tile";

    // A modifier badge over the tile answers for the tile as well.
    m_view->addModifier(QStringLiteral("Alt"), tile);
    // Holding the pointer keeps the layer alive after its removal, so that its superlayer can
    // still be checked below.
    const LayerPtr badge = EventsView::keyModifierLayer(tile);
    ASSERT_TRUE(badge);
    // The badge hangs in the grid layer and not in the tile, so walking up its superlayers would
    // not lead to the tile; the view has to know which tile it belongs to.
    EXPECT_EQ(badge->superlayer(), m_controller->gridLayout()->gridLayer().get());
    EXPECT_EQ(m_view->getActiveLayer(pointOf(badge)), tile);
    m_view->removeModifierFromLayer(tile);
    EXPECT_FALSE(badge->superlayer());
    EXPECT_FALSE(EventsView::keyModifierLayer(tile));

    // A button keeps its own place.
    auto button = std::make_shared<CALayerButton>();
    button->setFrame(QRectF(2, 2, 20, 20));
    m_controller->gridLayout()->gridLayer()->addSublayer(button);
    EXPECT_EQ(m_view->getActiveLayer(pointOf(button)), button);

    // Between the tiles there is no tile.
    const QPoint between = (pointOf(tileWithId(m_textId)) + pointOf(tileWithId(m_filesId))) / 2;
    // Some other layer may still be returned here, so the cast rules out action tiles only.
    EXPECT_FALSE(std::dynamic_pointer_cast<ActionLayer>(m_view->getActiveLayer(between)));
}

// The modifier held alone, when the action turns it on, names the drop's key modifier and badges the
// tile with its symbol; two keys together, or a key the action does not take, choose nothing.
struct ModifierCase {
    const char* what;
    Qt::KeyboardModifiers modifiers;
    // The expected key word, both in the view and in the task's KEY_MODIFIERS; empty when no key
    // is chosen.
    const char* word;
    // The text expected on the badge; empty when there should be no badge.
    const char16_t* symbol;
};

class EventsViewModifierTest : public EventsViewTest, public testing::WithParamInterface<ModifierCase> {};

TEST_P(EventsViewModifierTest, BadgeAndWordComeFromTheDragsModifiers)
{
    const ModifierCase& c = GetParam();
    const ActionLayerPtr tile = tileWithId(m_textId);
    const auto mime = textDrag();
    const QPoint at = pointOf(tile);
    enter(*mime, at, Qt::CopyAction | Qt::MoveAction, c.modifiers);
    const Answer moved = move(*mime, at, Qt::CopyAction | Qt::MoveAction, c.modifiers);
    EXPECT_TRUE(moved.accepted);
    // The source offers copying and moving, and the answer is still a copy.
    EXPECT_EQ(moved.action, Qt::CopyAction);
    EXPECT_TRUE(tile->highlighted());
    EXPECT_TRUE(m_view->willHandleItems());
    EXPECT_EQ(m_view->currentKeyModifier(), QString::fromLatin1(c.word));
    EXPECT_EQ(badgeSymbol(tile), QString::fromUtf16(c.symbol));
    // Cases that expect no badge skip these measurements; the empty symbol was already checked
    // above.
    if (const LayerPtr badge = EventsView::keyModifierLayer(tile)) {
        // Centred on the tile, a little over half its size.
        const QRectF t = tile->frame();
        const QRectF b = badge->frame();
        EXPECT_NEAR(b.center().x(), t.center().x(), 1.0);
        EXPECT_NEAR(b.center().y(), t.center().y(), 1.0);
        // For example, a tile 90 points wide and high gets a badge 50 wide and 45 high, give or
        // take one point.
        EXPECT_NEAR(b.width(), t.width() / 1.8, 1.0);
        EXPECT_NEAR(b.height(), t.height() * 0.5, 1.0);
        // The key's name, as the keyboard shows it, fits the badge.
        const auto* text = dynamic_cast<const TextLayerBase*>(badge.get());
        ASSERT_TRUE(text);
        // Fixes the resolution for measuring at 3780 dots per metre, about 96 per inch (3780 ×
        // 0.0254), so the text width does not depend on the screen the tests run on.
        QImage measuring(1, 1, QImage::Format_ARGB32_Premultiplied);
        measuring.setDotsPerMeterX(3780);
        measuring.setDotsPerMeterY(3780);
        EXPECT_LE(QFontMetricsF(text->drawingFont(), &measuring).horizontalAdvance(text->string()), b.width());
    }

    // The drop has to end the drag completely: light, badge and progress flag are gone, while the
    // chosen key lives on in the task.
    const Answer dropped = drop(*mime, at, Qt::CopyAction | Qt::MoveAction, c.modifiers);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_FALSE(tile->highlighted());
    EXPECT_FALSE(EventsView::keyModifierLayer(tile));
    EXPECT_FALSE(m_view->dragInProgress());
    const std::shared_ptr<Task> task = lastTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->items(), QStringList{QStringLiteral("some words")});
    // A variable that is absent also reads as an empty string, so the cases without a key accept
    // either.
    EXPECT_EQ(task->variables().value(QStringLiteral("KEY_MODIFIERS")).toString(), QString::fromLatin1(c.word));
}

// Qt's Alt stands for Option and its Control for Command, the two keys the text action lists;
// Shift and Meta are not listed and give nothing. The keypad flag is ignored, so Alt with Keypad
// still counts as Option alone, whereas Alt with Control is two keys and chooses none.
INSTANTIATE_TEST_SUITE_P(
    Keys, EventsViewModifierTest,
    testing::Values(ModifierCase{"None", Qt::NoModifier, "", u""},
                    ModifierCase{"OptionAlone", Qt::AltModifier, "Option", u"Alt"},
                    ModifierCase{"CommandAlone", Qt::ControlModifier, "Command", u"Ctrl"},
                    ModifierCase{"ShiftNotTakenByTheAction", Qt::ShiftModifier, "", u""},
                    ModifierCase{"ControlNotTakenByTheAction", Qt::MetaModifier, "", u""},
                    ModifierCase{"OptionAndCommand", Qt::AltModifier | Qt::ControlModifier, "", u""},
                    ModifierCase{"OptionWithAKeypadKey", Qt::AltModifier | Qt::KeypadModifier, "Option", u"Alt"}),
    [](const testing::TestParamInfo<ModifierCase>& info) { return std::string(info.param.what); });

TEST_F(EventsViewTest, TheBadgeFollowsTheKeysAsTheyChangeOverOneTile)
{
    const ActionLayerPtr text = tileWithId(m_textId);
    const ActionLayerPtr files = tileWithId(m_filesId);
    const auto mime = textDrag();
    const QPoint at = pointOf(text);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Enters without a key, so the badges below can come only from the modifiers of the later
    // moves.
    enter(*mime, at);
    move(*mime, at, actions, Qt::AltModifier);
    EXPECT_EQ(badgeSymbol(text), QStringLiteral("Alt"));
    // The new key replaces the old one on the same tile without a move away in between.
    move(*mime, at, actions, Qt::ControlModifier);
    EXPECT_EQ(badgeSymbol(text), QStringLiteral("Ctrl"));
    EXPECT_EQ(m_view->currentKeyModifier(), QStringLiteral("Command"));
    move(*mime, at, actions, Qt::NoModifier);
    EXPECT_EQ(badgeSymbol(text), QString()) << "let go, the badge goes";
    EXPECT_EQ(m_view->currentKeyModifier(), QString());

    // Moving on to a tile that does not take text takes the badge and the light along.
    move(*mime, at, actions, Qt::AltModifier);
    move(*mime, pointOf(files), actions, Qt::AltModifier);
    EXPECT_FALSE(EventsView::keyModifierLayer(text));
    EXPECT_FALSE(text->highlighted());
    EXPECT_FALSE(files->highlighted());
    EXPECT_FALSE(m_view->willHandleItems());
    // Searches all direct children of the grid layer for the badge's key, so a badge attached to a
    // tile other than these two would be found as well.
    EXPECT_EQ(m_controller->gridLayout()->gridLayer()->sublayers().end(),
              std::find_if(m_controller->gridLayout()->gridLayer()->sublayers().begin(),
                           m_controller->gridLayout()->gridLayer()->sublayers().end(),
                           [](const LayerPtr& l) { return l->value(EventsView::ActionLayerKey).isValid(); }))
        << "no badge is left in the grid";
    leave();
}

// A file on a "Move Files" tile is copied only when its source offers nothing but copying; other
// tiles and text are never copies. Every movement and every taken drop is accepted as a copy
// towards the source.
struct CopyCase {
    const char* what;
    // The action name of the target tile, which the test turns into one of the stored ids.
    const char* tile;
    bool file;
    // The actions the drag source allows, which decide between copy and move on a "Move Files"
    // tile.
    Qt::DropActions offered;
    bool copy;
};

class EventsViewCopyTest : public EventsViewTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(EventsViewCopyTest, CopyOrMove)
{
    const CopyCase& c = GetParam();
    const QString type = QString::fromLatin1(c.tile);
    const ActionLayerPtr tile =
        tileWithId(type == kMoveFiles ? m_moveId : (type == kFilesAction ? m_filesId : m_textId));
    // The file has to exist because the drop starts a task on it, and TearDown waits for that task
    // to end.
    const QString path = sourceFile(QStringLiteral("photo.jpg"));
    const auto mime = c.file ? fileDrag(path) : textDrag();
    const QPoint at = pointOf(tile);

    EXPECT_TRUE(enter(*mime, at, c.offered).accepted);
    EXPECT_FALSE(m_view->copyActivated()) << "entering decides nothing";
    EXPECT_TRUE(m_view->dragInProgress());
    const Answer moved = move(*mime, at, c.offered);
    EXPECT_TRUE(moved.accepted);
    EXPECT_TRUE(tile->highlighted());
    EXPECT_EQ(m_view->copyActivated(), c.copy);

    drop(*mime, at, c.offered);
    // The view's decision has to reach the handler that starts the task, and it is still readable
    // there after the drop.
    EXPECT_EQ(m_view->eventsHandler().copyActivated(), c.copy);
    const std::shared_ptr<Task> task = lastTask();
    ASSERT_TRUE(task);
    // Only a copy names its operation; in all other cases the variable is empty or absent.
    EXPECT_EQ(task->variables().value(QStringLiteral("OPERATION")).toString(),
              c.copy ? QStringLiteral("NSDragOperationCopy") : QString());
    EXPECT_EQ(task->variables().value(QStringLiteral("dragged_type")).toString(),
              c.file ? QStringLiteral("files") : QStringLiteral("text"));
}

// The offer has to be exactly CopyAction: adding MoveAction or LinkAction to it already gives
// false. The last two cases keep the copy-only offer and change the tile, which also gives false.
INSTANTIATE_TEST_SUITE_P(
    Drops, EventsViewCopyTest,
    testing::Values(CopyCase{"MoveFilesFromACopyOnlySource", "Move Files", true, Qt::CopyAction, true},
                    CopyCase{"MoveFilesFromASourceThatAlsoMoves", "Move Files", true, Qt::CopyAction | Qt::MoveAction,
                             false},
                    CopyCase{"MoveFilesFromAMoveOnlySource", "Move Files", true, Qt::MoveAction, false},
                    CopyCase{"MoveFilesFromALinkingSource", "Move Files", true, Qt::CopyAction | Qt::LinkAction, false},
                    CopyCase{"FilesActionFromACopyOnlySource", "Files Action", true, Qt::CopyAction, false},
                    CopyCase{"TextFromACopyOnlySource", "Text Action", false, Qt::CopyAction, false}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.what); });

TEST_F(EventsViewTest, DropsNoTileTakesAreRefusedAndRunNothing)
{
    const auto text = textDrag();
    struct Place {
        const char* what;
        QPoint at;
    };
    const QPoint between = (pointOf(tileWithId(m_textId)) + pointOf(tileWithId(m_filesId))) / 2;
    // Text over the files-only tile, and over the empty space between two tiles.
    for (const Place& place :
         {Place{"a tile that takes no text", pointOf(tileWithId(m_filesId))}, Place{"empty space", between}}) {
        // Each place gets a drag of its own, since the drop at the end of the previous round
        // finished the last one.
        enter(*text, place.at);
        const Answer moved = move(*text, place.at);
        EXPECT_TRUE(moved.accepted) << place.what << ": a moving drag is never refused";
        EXPECT_FALSE(m_view->willHandleItems()) << place.what;
        // The refusal comes at the drop, although the move before it was accepted.
        EXPECT_FALSE(drop(*text, place.at).accepted) << place.what;
        // Null means that the shared list is empty, so this also relies on no task being left from
        // an earlier test.
        EXPECT_FALSE(lastTask()) << place.what;
        EXPECT_FALSE(m_view->dragInProgress());
    }
    for (const ActionLayerPtr& tile : m_controller->gridLayout()->actionLayers())
        EXPECT_FALSE(tile->highlighted());
}

TEST_F(EventsViewTest, ATileBeingReorderedNeverLightsATile)
{
    // The grid's own reorder drag carries its private type beside the tile's title as text.
    QMimeData mime;
    // This text is something the text tile would take in an ordinary drag, so the checks below
    // fail if the reorder is mistaken for one.
    mime.setText(QStringLiteral("Text Action"));
    // The private type carries the id of the moved tile as decimal digits.
    mime.setData(PasteboardType::Action, QByteArray::number(m_filesId));
    m_controller->setReorderMode(true);
    enter(mime, pointOf(tileWithId(m_filesId)));
    for (const qint64 id : {m_textId, m_filesId, m_moveId}) {
        EXPECT_TRUE(move(mime, pointOf(tileWithId(id))).accepted);
        EXPECT_FALSE(tileWithId(id)->highlighted()) << id;
        EXPECT_FALSE(m_view->willHandleItems()) << id;
        EXPECT_FALSE(EventsView::keyModifierLayer(tileWithId(id))) << id;
    }
    // The reorder itself takes the drop; no task comes of it.
    EXPECT_TRUE(drop(mime, pointOf(tileWithId(m_textId))).accepted);
    EXPECT_FALSE(lastTask());

    // Leaving while a tile is being moved never starts hiding the grid.
    enter(mime, pointOf(tileWithId(m_textId)));
    // The drop above ended the first drag, so a second one was entered to have something to leave.
    leave();
    Scheduler::shared().advance(2);
    EXPECT_TRUE(m_controller->isGridOpen());
    m_controller->setReorderMode(false);
}

// After the drag has left, the grid hides a little later, unless the drag came back.
struct LeaveCase {
    const char* what;
    bool fromScreenTop;
    bool comesBack;
    // When the grid has to hide, in seconds after the leave; for a drag that comes back, when it
    // would have hidden.
    double delay;
};

class EventsViewLeaveTest : public EventsViewTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(EventsViewLeaveTest, TheGridHidesAfterTheDragLeft)
{
    const LeaveCase& c = GetParam();
    m_controller->setGridOpenedFromScreenTopDrag(c.fromScreenTop);
    const ActionLayerPtr tile = tileWithId(m_textId);
    const auto mime = textDrag();
    enter(*mime, pointOf(tile));
    // Option is held so that there is a badge as well as a light for the leave to remove.
    move(*mime, pointOf(tile), Qt::CopyAction, Qt::AltModifier);
    ASSERT_TRUE(tile->highlighted());
    leave();
    EXPECT_FALSE(tile->highlighted());
    EXPECT_FALSE(EventsView::keyModifierLayer(tile));
    EXPECT_FALSE(m_view->dragInProgress());
    EXPECT_FALSE(m_view->copyActivated());
    if (c.comesBack)
        enter(*mime, pointOf(tile));
    // Closes in on the delay from both sides: the clock stops 0.01 s before it, where the grid
    // must still be open, and then moves 0.02 s to 0.01 s past it.
    Scheduler::shared().advance(c.delay - 0.01);
    EXPECT_TRUE(m_controller->isGridOpen());
    Scheduler::shared().advance(0.02);
    // Only a drag that came back keeps the grid open past the delay.
    EXPECT_EQ(m_controller->isGridOpen(), c.comesBack);
    if (c.comesBack)
        leave();
}

INSTANTIATE_TEST_SUITE_P(Leaving, EventsViewLeaveTest,
                         testing::Values(LeaveCase{"OpenedForTheDrag", false, false, EventsView::CollapseGridDelay},
                                         LeaveCase{"OpenedFromTheScreenTop", true, false,
                                                   EventsView::CollapseGridDelayFromScreenTop},
                                         LeaveCase{"DragCameBack", false, true, EventsView::CollapseGridDelay}),
                         [](const testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.what); });

TEST_F(EventsViewTest, HoveringOverTheCollapsedSpecialActionsToggleOpensTheSection)
{
    QStringList calls;
    // A reference to the shared hooks, so the assignments below replace them for the whole process
    // until the test resets them.
    EventsView::SpecialActionsHooks& hooks = EventsView::specialActionsHooks();
    hooks.animateChevrons = [&calls] { calls << QStringLiteral("animate"); };
    hooks.stopAnimatingChevrons = [&calls] { calls << QStringLiteral("stop"); };
    // Only records the call. The section is not really opened, which is why the test sets its
    // hidden state by hand further down.
    hooks.toggleSpecialActionsSection = [&calls] { calls << QStringLiteral("toggle"); };
    // The toolbar's toggle button, as its part names it.
    auto toggle = std::make_shared<CALayerButton>();
    // The view recognises the toggle by this name, so a plain button is enough to stand in for the
    // toolbar's own.
    toggle->setName(EventsView::SpecialActionsToggleName);
    toggle->setFrame(QRectF(4, 4, 24, 24));
    m_controller->gridLayout()->gridLayer()->addSublayer(toggle);
    m_controller->setSpecialActionsSectionHidden(true);
    const auto mime = textDrag();
    const QPoint over = pointOf(toggle);
    const QPoint away = pointOf(tileWithId(m_filesId));

    // Leaving the toggle before 0.6 s cancels.
    enter(*mime, over);
    move(*mime, over);
    move(*mime, over);
    EXPECT_EQ(calls, QStringList{QStringLiteral("animate")}) << "one wait however often the drag moves";
    EXPECT_TRUE(m_view->isWaitingToExpandSpecialActions());
    // At 0.5 s the wait is not yet over; moving away now has to cancel it, and the extra second
    // below shows that it does not fire late.
    Scheduler::shared().advance(0.5);
    move(*mime, away);
    EXPECT_FALSE(m_view->isWaitingToExpandSpecialActions());
    Scheduler::shared().advance(1);
    // Looks for the toggle alone, since leaving may also have stopped the chevrons.
    EXPECT_FALSE(calls.contains(QStringLiteral("toggle")));
    EXPECT_FALSE(m_view->expandedSpecialActionsViaDrag());

    // Staying 0.6 s opens it.
    calls.clear();
    move(*mime, over);
    Scheduler::shared().advance(EventsView::ExpandSpecialActionsWait - 0.01);
    EXPECT_FALSE(calls.contains(QStringLiteral("toggle")));
    Scheduler::shared().advance(0.02);
    // The order counts: the chevrons stop before the section is toggled.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("animate"), QStringLiteral("stop"), QStringLiteral("toggle")}));
    EXPECT_TRUE(m_view->expandedSpecialActionsViaDrag());

    // Over the toggle of a section already open, nothing waits.
    m_controller->setSpecialActionsSectionHidden(false);
    calls.clear();
    move(*mime, away);
    move(*mime, over);
    EXPECT_FALSE(m_view->isWaitingToExpandSpecialActions());
    EXPECT_FALSE(calls.contains(QStringLiteral("animate")));
    leave();
    // The lambdas hold a reference to the local `calls`, so they have to be gone before it is
    // destroyed.
    hooks = EventsView::SpecialActionsHooks();
}

} // namespace
