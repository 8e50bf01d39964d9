#include "RecentlySharedController.h"

#include "CALayerButton.h"
#include "EventsHandlerHooks.h"
#include "FakeNotificationServer.h"
#include "GridBackground.h"
#include "GridControllerHooks.h"
#include "GridLayer.h"
#include "GridStatusMessageController.h"
#include "GridTestSupport.h"
#include "ImageHelpers.h"
#include "LayerTransaction.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace {
// A picture that really decodes, so that a record built with it is left out of the menu only for
// the fault a test puts in on purpose.
QByteArray redSquarePNG()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    return ImageHelpers::squarePNGData(image, 32);
}

// A record in the form the controller reads from the user defaults. The tests use type 1 for links
// and 2 for plain text; the type decides what choosing the entry copies and which notice appears.
QVariantMap record(const QString& item, const QString& title, int type = 1)
{
    return {{QStringLiteral("item"), item},
            {QStringLiteral("title"), title},
            {QStringLiteral("type"), type},
            {QStringLiteral("icon"), redSquarePNG()}};
}

// The grid built with the Recently Shared button, as the program's wiring makes it.
class RecentlySharedTest : public GridFixture {
protected:
    // The hooks have to be in place before a test calls openGrid(), because it is while the grid
    // is built that they are asked to add the button.
    void SetUp() override
    {
        GridFixture::SetUp();
        // Tests compare exact sizes and entries, so a list left by an earlier test would break
        // them.
        UserDefaults::standard().removeObjectForKey(RecentlySharedController::DefaultsKey);
        ASSERT_TRUE(m_notifications.start());
        RecentlySharedController& shared = controller();
        GridControllerHooks& hooks = GridControllerHooks::shared();
        // These hooks hold the shared controller by reference and not the fixture, unlike
        // closeGrid below.
        hooks.hideRecentlySharedButton = [&shared] { shared.recentlySharedButton()->setHidden(true); };
        hooks.updateRecentlySharedPopupMenu = [&shared] { shared.updatePopupMenu(); };
        hooks.addRecentlySharedMenuButton = [&shared](const LayerPtr& layer, QWidget* view) {
            shared.setContentView(view);
            shared.addRecentlySharedMenuButton(layer);
        };
        // Choosing an entry or Clear Menu must close the grid, and this is the way that request
        // reaches it. The hook holds the fixture itself, so TearDown has to drop it.
        EventsHandlerHooks::shared().closeGrid = [this] { m_controller->closeGrid(); };
    }
    void TearDown() override
    {
        // Done before the base class takes the grid down: the closeGrid hook points into this
        // fixture and must not outlive it.
        EventsHandlerHooks::shared() = EventsHandlerHooks();
        GridFixture::TearDown();
    }

    static RecentlySharedController& controller() { return RecentlySharedController::sharedRecentlySharedController(); }
    static QVariantList stored() { return UserDefaults::standard().arrayForKey(RecentlySharedController::DefaultsKey); }
    // The menu's entries above the separator, by text.
    static QStringList entries()
    {
        // Stopping at the separator leaves out Clear Menu, which stands below it. With an empty
        // list the result is empty too, whatever else the menu holds.
        QStringList texts;
        for (QAction* action : controller().recentlySharedMenu()->actions()) {
            if (action->isSeparator())
                break;
            texts << action->text();
        }
        return texts;
    }
    // Index 0 is the newest record. An index past the end gives null, not a failed assertion.
    static QAction* entry(int index) { return controller().recentlySharedMenu()->actions().value(index); }
    void openGrid()
    {
        // Preparing builds the grid, and with it a new button, so a test that holds a button from
        // before this call holds the old one. The flush comes last, after both steps have made
        // their layer changes.
        m_controller->prepareGrid();
        m_controller->openGrid();
        LayerTransaction::flush();
    }
    FakeNotificationServer m_notifications;
};
} // namespace

TEST_F(RecentlySharedTest, KeepsTheFifteenNewestFirstEvenFromALongerStoredList)
{
    // Sixteen inserts against a limit of fifteen push exactly one record out: link 1, the oldest.
    // Link 16 is then first and link 2 last.
    for (int i = 1; i <= 16; ++i)
        controller().addItem(record(QStringLiteral("https://example.com/%1").arg(i), QStringLiteral("Link %1").arg(i)));
    QVariantList list = stored();
    ASSERT_EQ(list.size(), RecentlySharedController::MaximumItems);
    EXPECT_EQ(list.first().toMap().value(QStringLiteral("item")).toString(), QStringLiteral("https://example.com/16"));
    EXPECT_EQ(list.last().toMap().value(QStringLiteral("item")).toString(), QStringLiteral("https://example.com/2"));

    // A list stored longer (by an older version, or by hand) is cut at the next insert.
    QVariantList longer;
    // Twenty records, "text 0" to "text 19", already in newest-first order. The insert puts
    // "newest" in front and the cut to fifteen keeps "text 0" to "text 13" behind it, since 1 + 14
    // = 15.
    for (int i = 0; i < 20; ++i)
        longer << record(QStringLiteral("text %1").arg(i), QStringLiteral("Text %1").arg(i), 2);
    // Writing to the user defaults directly bypasses the limit that addItem applies.
    UserDefaults::standard().setObject(longer, RecentlySharedController::DefaultsKey);
    controller().addItem(record(QStringLiteral("newest"), QStringLiteral("Newest"), 2));
    list = stored();
    ASSERT_EQ(list.size(), RecentlySharedController::MaximumItems);
    EXPECT_EQ(list.first().toMap().value(QStringLiteral("item")).toString(), QStringLiteral("newest"));
    EXPECT_EQ(list.last().toMap().value(QStringLiteral("item")).toString(), QStringLiteral("text 13"));
}

TEST_F(RecentlySharedTest, ResultsOverTheLengthLimitAreNotRememberedAndStoredOnesOverItGo)
{
    // The limit is inclusive: a text of exactly MaximumItemLength characters is kept, one
    // character more is not.
    const QString atLimit(RecentlySharedController::MaximumItemLength, QLatin1Char('a'));
    const QString overLimit(RecentlySharedController::MaximumItemLength + 1, QLatin1Char('b'));
    UserDefaults::standard().setObject(QVariantList{record(overLimit, QStringLiteral("Stored earlier"), 2)},
                                       RecentlySharedController::DefaultsKey);
    // A refused insert returns with the stored list untouched, so even the overlong record that
    // was there before stays. The title tells the two apart, as their item texts are the same.
    controller().addItem(record(overLimit, QStringLiteral("Too long"), 2));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Stored earlier"));

    // An accepted insert rewrites the list, and that is when the stored overlong record goes. One
    // record remains, not two.
    controller().addItem(record(atLimit, QStringLiteral("At the limit"), 2));
    const QVariantList list = stored();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap().value(QStringLiteral("item")).toString(), atLimit);
}

TEST_F(RecentlySharedTest, MalformedStoredValuesAreNeitherShownNorKeptAsRecords)
{
    // Each of these four maps has a single fault: an empty title, an icon that doesn't decode, a
    // text where the type number belongs, and a list where the item text belongs.
    QVariantMap noTitle = record(QStringLiteral("https://a.example"), QString());
    QVariantMap notAnImage = record(QStringLiteral("https://b.example"), QStringLiteral("Not an image"));
    notAnImage.insert(QStringLiteral("icon"), QByteArray("not a picture"));
    QVariantMap wrongType = record(QStringLiteral("https://c.example"), QStringLiteral("Wrong type"));
    wrongType.insert(QStringLiteral("type"), QStringLiteral("URL"));
    QVariantMap itemNotText = record(QString(), QStringLiteral("Item is a list"));
    itemNotText.insert(QStringLiteral("item"), QVariantList{1, 2});
    // Seven values: two that aren't maps at all, the four faulty maps and one good record.
    const QVariantList list{QStringLiteral("a bare string"),
                            42,
                            noTitle,
                            notAnImage,
                            wrongType,
                            itemNotText,
                            record(QStringLiteral("https://good.example"), QStringLiteral("Good & fine"))};
    UserDefaults::standard().setObject(list, RecentlySharedController::DefaultsKey);

    openGrid();
    // Qt takes a single "&" in an action's text as the mark of a shortcut letter, so the menu has
    // to double it for one to be seen.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Good && fine")});
    QList<QAction*> actions = controller().recentlySharedMenu()->actions();
    // One entry, the separator and Clear Menu; the six unusable values leave no blank rows behind.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Clear Menu"));
    EXPECT_FALSE(controller().recentlySharedButton()->isHidden());

    // Records that can't be shown stay stored; values that aren't records at all are dropped.
    controller().addItem(record(QStringLiteral("new"), QStringLiteral("New"), 2));
    // Of the seven stored values the bare string and the number are dropped, which leaves five
    // maps, and the new record makes six.
    EXPECT_EQ(stored().size(), 6);
    for (const QVariant& value : stored())
        EXPECT_EQ(value.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("New"), QStringLiteral("Good && fine")}));
}

TEST_F(RecentlySharedTest, TheButtonShowsOnlyWithEntriesAndNotOverAStatusMessage)
{
    // The list is still empty here, so the button exists but is hidden.
    openGrid();
    const auto button = controller().recentlySharedButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->superlayer(), static_cast<Layer*>(m_controller->gridLayout()->gridLayer().get()));
    EXPECT_EQ(entries(), QStringList());

    controller().addItem(record(QStringLiteral("https://example.com"), QStringLiteral("Example")));
    EXPECT_FALSE(button->isHidden());
    // In the bar above the tiles, left of the middle.
    const QRectF grid = m_controller->gridLayout()->gridLayer()->bounds();
    // The button is a sublayer of the grid layer, so its frame and the grid's bounds are in the
    // same coordinates, with y growing upwards. Its top edge is expected 11 above the grid's top
    // edge and its centre 8 left of the grid's middle, each within 1.
    EXPECT_NEAR(button->frame().y() + button->frame().height(), grid.y() + grid.height() + 11, 1);
    EXPECT_NEAR(button->frame().center().x(), grid.center().x() - 8, 1);

    controller().clearMenu();
    EXPECT_TRUE(button->isHidden());
    GridStatusMessageController& statusLine = GridStatusMessageController::sharedGridStatusMessageController();
    // The button depends on two things, the list and the status line. Adding a record while a
    // message shows must not bring it up, but hiding the message then must, without another change
    // to the list.
    statusLine.showStatusMessage(QStringLiteral("Choose action for selected text"));
    controller().addItem(record(QStringLiteral("https://example.com"), QStringLiteral("Example")));
    EXPECT_TRUE(button->isHidden());
    statusLine.hideStatusMessage();
    EXPECT_FALSE(button->isHidden());

    // Every build makes the button anew, hidden or not by the list.
    openGrid();
    EXPECT_NE(controller().recentlySharedButton(), button);
    EXPECT_FALSE(controller().recentlySharedButton()->isHidden());
}

TEST_F(RecentlySharedTest, ChoosingAnEntryCopiesItAgainAndClosesTheGrid)
{
    // Added first, so it ends up at index 1, below the link added after it.
    controller().addItem(record(QStringLiteral("plain text, kept as it is"), QStringLiteral("A text"), 2));
    controller().addItem(record(QStringLiteral("https://example.com/a b"), QStringLiteral("A link")));
    openGrid();
    ASSERT_EQ(entries(), (QStringList{QStringLiteral("A link"), QStringLiteral("A text")}));

    struct Case {
        int index;
        QString clipboard;
        QString title;
    };
    // The link comes back percent-encoded, its blank turned into "%20", because type 1 is copied
    // as a URL. The text is copied unchanged, blanks included.
    for (const Case& c :
         {Case{0, QStringLiteral("https://example.com/a%20b"), QStringLiteral("URL is now on clipboard")},
          Case{1, QStringLiteral("plain text, kept as it is"), QStringLiteral("Text is now on clipboard")}}) {
        // Each chosen entry closes the grid, so it is opened again for the next case.
        m_controller->openGrid();
        // Counted before the trigger, so that the wait below ends on this case's notification and
        // not on the one from the case before.
        const qsizetype before = m_notifications.received().size();
        entry(c.index)->trigger();
        EXPECT_FALSE(m_controller->isGridOpen());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        // The grid and the clipboard have changed by the time trigger() returns, but the
        // notification reaches the server later, so it has to be waited for.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return m_notifications.received().size() > before; }));
        EXPECT_EQ(m_notifications.received().last().summary, c.title);
        EXPECT_EQ(m_notifications.received().last().body, QString());
    }
}

TEST_F(RecentlySharedTest, ClearMenuRemovesTheStoredValueAndClosesTheGrid)
{
    controller().addItem(record(QStringLiteral("https://example.com"), QStringLiteral("Example")));
    openGrid();
    // Clear Menu is always the last action, after the separator.
    QAction* clear = controller().recentlySharedMenu()->actions().last();
    ASSERT_EQ(clear->text(), QStringLiteral("Clear Menu"));
    clear->trigger();
    // The key itself must be gone; storing an empty list in its place would fail here.
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(RecentlySharedController::DefaultsKey));
    EXPECT_TRUE(controller().recentlySharedButton()->isHidden());
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_EQ(entries(), QStringList());
}

TEST_F(RecentlySharedTest, TheButtonPopsTheMenuUpUnderItself)
{
    controller().addItem(record(QStringLiteral("plain text"), QStringLiteral("Some text & more"), 2));
    controller().addItem(
        record(QStringLiteral("https://example.com/short"), QStringLiteral("example.com - Shorten URL")));
    openGrid();
    // The button's position is read below, so the layout has to be settled before the menu is
    // popped up from it.
    m_controller->gridBackground()->layoutIfNeeded();
    const auto button = controller().recentlySharedButton();
    button->performAction();
    QMenu* menu = controller().recentlySharedMenu();
    ASSERT_TRUE(TestEnvironment::waitUntil([menu] { return menu->isVisible(); }));
    const QRectF inRoot = button->convertRectToLayer(button->bounds(), nullptr);
    const QWidget* view = m_controller->gridView();
    // Layer coordinates count y up from the bottom, widget coordinates down from the top, so y is
    // flipped. The rectangle's y is the button's lower edge and the menu belongs 4 below it: in a
    // view 600 high with that edge at 500, the menu's top is at 600 - 500 + 4 = 104.
    const QPoint expected = view->mapToGlobal(QPoint(qRound(inRoot.x()), qRound(view->height() - inRoot.y() + 4)));
    // Allows for one pixel of rounding in one direction.
    EXPECT_LE((menu->pos() - expected).manhattanLength(), 1);

    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    // Saving an image doesn't create missing folders.
    QDir().mkpath(folder);
    EXPECT_TRUE(menu->grab().save(folder + QStringLiteral("/recently-shared-menu.png")));
    // The menu belongs to the shared controller and would otherwise stay open into the next test.
    menu->hide();
}
