// Tile menus over the real grid, action files, Stash Line and edit window; the reveal answered by a
// file manager on the private session bus.
#include "GridActionMenu.h"

#include "ActionConfigController.h"
#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Bookmarks.h"
#include "DirectoryLocations.h"
#include "EventsView.h"
#include "FakeFileManager.h"
#include "GridCellHooks.h"
#include "GridDatabase.h"
#include "GridTestSupport.h"
#include "LayerHostWidget.h"
#include "NotificationCenter.h"
#include "OptionPanels.h"
#include "Scheduler.h"
#include "SharingServiceActions.h"
#include "StashlineController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <ostream>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
// Creates the folders above the file first; section() with 0 and -2 cuts off the last part of the
// path. The return type is void because the ASSERT macros need it, and a failure leaves this
// helper but not the calling test.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// Builds one shelf in the form in which the Stash Line keeps it in the user defaults: a title, a
// lock flag and a list of items, where a file is a "url" entry holding bookmark data. The order of
// the paths is kept.
QVariantMap shelfRecord(const QStringList& paths, bool locked)
{
    QVariantList items;
    for (const QString& path : paths) {
        items.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("url")},
                                 {QStringLiteral("data"), Bookmarks::getBookmarkData(QUrl::fromLocalFile(path))}});
    }
    return {{QStringLiteral("title"), QStringLiteral("Shelf")},
            {QStringLiteral("items"), items},
            {QStringLiteral("locked"), locked}};
}

StashlineController& stashline()
{
    return StashlineController::sharedStashlineController();
}

// Gives the menu tests a grid, a fresh Stash Line, a mail program and a folder for files. Tests
// store tiles or shelves, have the grid prepared, and then read or trigger the items of a tile's
// menu. The controllers and hooks used are shared objects, so TearDown takes back what was set
// here.
class TileMenuTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        // Clears what the shared controller still holds before its hooks connect it to this test's
        // grid.
        stashline().reset();
        stashline().fillHooks();
        registerOptionPanels();
        const QString home = TestEnvironment::home();
        // A mail program makes the built-in sharing action available.
        const QString mail = home + QStringLiteral("/bin/mail");
        writeFile(mail, "#!/bin/sh\n");
        // A newly written file is not executable, so the owner's right to run it is added.
        QFile::setPermissions(mail, QFile::permissions(mail) | QFile::ExeOwner);
        writeFile(home + QStringLiteral("/.local/share/applications/mail.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + mail.toUtf8() +
                      " %u\nMimeType=x-scheme-handler/mailto;\n");
        // Names the desktop entry written above as the default for mailto links.
        writeFile(home + QStringLiteral("/.config/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
        ActionLibraryHooks::shared().sharingServiceActionFiles = [] {
            return SharingServiceActions::sharingServiceActionFiles();
        };
        m_files = home + QStringLiteral("/Files");
        QDir().mkpath(m_files);
    }
    void TearDown() override
    {
        // Hooks set by the tests may refer to variables of a test body that has already ended, so
        // they are replaced by empty ones first.
        GridActionMenu::hooks() = GridActionMenu::Hooks();
        ActionLibraryHooks::shared().sharingServiceActionFiles = nullptr;
        stashline().clearHooks();
        stashline().reset();
        GridFixture::TearDown();
    }

    // Writes a tile straight into the grid database and returns its new id. The values are the
    // tile's own settings, such as the path of its folder. The grid has to be prepared afterwards
    // before the tile can be found in it.
    qint64 storeTile(const QString& name, const QString& type, const QVariantMap& values, qint64 category = 2)
    {
        GridAction tile;
        tile.setName(name);
        tile.setType(type);
        tile.setCategory(category);
        tile.setPosition(100);
        return GridDatabase::sharedGridDatabase().addAction(tile.actionDict(), values);
    }
    // A user action whose header holds the given lines after its name.
    void writeUserAction(const QString& name, const QByteArray& fields)
    {
        // The name serves as both file name and header name, so a tile whose type is this name
        // finds the script. The given fields end with a line break, which leaves an empty line
        // between the header and the script.
        writeFile(DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name + QStringLiteral(".quorvane"),
                  "# Quorvane Action Info\n# Name: " + name.toUtf8() + "\n" + fields + "\nputs 1\n");
        // The parser caches action files, so it has to forget them before it can see the new one.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }
    void saveShelves(const QVariantList& shelves)
    {
        // Replaces the whole list; an empty list means that there are no shelves.
        UserDefaults::standard().setObject(shelves, StashlineController::DefaultsKey);
    }
    QString file(const QString& name)
    {
        const QString path = m_files + QLatin1Char('/') + name;
        writeFile(path, "contents");
        return path;
    }

    // Uses EXPECT rather than ASSERT because the function returns a value. A missing tile is noted
    // as a failure, and the null result is then handled by the callers.
    std::shared_ptr<GridActionMenu> menuFor(qint64 id)
    {
        const ActionLayerPtr tile = tileWithId(id);
        EXPECT_TRUE(tile) << id;
        return tile ? GridActionMenu::menuForTile(tile) : nullptr;
    }
    // The items as "Title", "[Disabled title]" and "---" for a separator; none when no menu is made.
    std::optional<QStringList> items(qint64 id)
    {
        // No value and an empty list differ: no value means that buildMenu refused to make a menu,
        // as for Add to Grid, while an empty list is a menu that was made but has no items.
        const auto menu = menuFor(id);
        if (!menu || !menu->buildMenu())
            return std::nullopt;
        QStringList list;
        for (QAction* item : menu->actionMenu()->actions()) {
            if (item->isSeparator())
                list << QStringLiteral("---");
            else
                list << (item->isEnabled() ? item->text() : QStringLiteral("[%1]").arg(item->text()));
        }
        return list;
    }
    // Builds the menu afresh, so the titles fit the current state, and triggers the first item
    // whose text matches exactly. The local pointer keeps the menu object alive while the item
    // does its work, even if that replaces the tile. Nothing in the list is touched after the
    // trigger.
    void trigger(qint64 id, const QString& title)
    {
        const auto menu = menuFor(id);
        ASSERT_TRUE(menu && menu->buildMenu());
        for (QAction* item : menu->actionMenu()->actions()) {
            if (item->text() == title) {
                item->trigger();
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }

    QString m_files;
};
} // namespace

// Runs through a table of tiles and compares their complete menus, including separators and
// disabled lines. Problems come first as disabled items, followed by a separator and the items
// that still work.
TEST_F(TileMenuTest, EachTileShowsItsProblemsThenWhatMayBeDoneWithIt)
{
    const QString folder = m_folder;
    // This header lacks both a description and a creator. The next one names a creator, so one
    // problem remains and the heading turns singular.
    writeUserAction(QStringLiteral("Two Problems"), "# Handles: Files\n# URL: http://example.org\n");
    writeUserAction(QStringLiteral("One Problem"), "# Handles: Files\n# URL: http://example.org\n# Creator: Someone\n");
    const QString kept = file(QStringLiteral("kept.txt"));
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    const QString c = file(QStringLiteral("c.txt"));
    const QString path = QStringLiteral("path");

    // The tile is given as a function, so that it is stored during its own turn, after the shelves
    // of the turn before have been cleared. No value for the items means that no menu is expected.
    struct Case {
        const char* name;
        std::function<qint64()> tile;
        std::optional<QStringList> items;
    };
    // The end shared by the tiles with an action file that can be copied. Its leading separator is
    // cut off with mid(1) where "Edit Script" comes first, since the two script items belong to
    // one group.
    const QStringList tail = {QStringLiteral("---"), QStringLiteral("Copy and Edit Script"), QStringLiteral("---"),
                              QStringLiteral("Remove")};
    const std::vector<Case> cases = {
        {"missing folder",
         [&] {
             // The folder is never created, so the menu names it as missing. "Show in File
             // Manager" is absent too, as there is nothing to reveal.
             return storeTile("Downloads", "Move Files", {{path, m_files + "/Downloads"}});
         },
         QStringList{"[Chosen folder 'Downloads' not found]", "---", "Edit"} + tail},
        {"missing application",
         [&] {
             // The message shows the application's file name without its .desktop ending.
             return storeTile("Mail", "Open Application", {{path, m_files + "/org.example.Mail.desktop"}});
         },
         QStringList{"[Chosen application 'org.example.Mail' not found]", "---", "Edit"} + tail},
        {"missing folder with an ampersand",
         [&] {
             // A single ampersand in a menu text marks the shortcut letter, so it is doubled to
             // appear as typed: R&D becomes R&&D.
             return storeTile("R&D", "Move Files", {{path, m_files + "/R&D"}});
         },
         QStringList{"[Chosen folder 'R&&D' not found]", "---", "Edit"} + tail},
        {"two metadata problems", [&] { return storeTile("Two", "Two Problems", {}); },
         QStringList{"[Metadata Validation Errors]", "[-Description field is missing]", "[-Creator field is missing]",
                     "---", "Edit", "---", "Edit Script"} +
             tail.mid(1)},
        {"one metadata problem", [&] { return storeTile("One", "One Problem", {}); },
         QStringList{"[Metadata Validation Error]", "[-Description field is missing]", "---", "Edit", "---",
                     "Edit Script"} +
             tail.mid(1)},
        {"no action file", [&] { return storeTile("Gone", "Gone Action", {}); },
         QStringList{"[Action file not found]", "---", "Edit", "---", "Remove"}},
        {"locked shelf of one item",
         [&] {
             // Shelf tiles are numbered from the base id: the base itself is the empty tile, and
             // the first shelf is one above it. One locked item gives the singular "Unlock Item".
             saveShelves({shelfRecord({kept}, true)});
             return StashlineBaseActionId + 1;
         },
         QStringList{"Unlock Item", "Show in File Manager", "---", "Remove"}},
        {"unlocked shelf of three items",
         [&] {
             // Several items give the plural, and an unlocked shelf offers to be locked.
             saveShelves({shelfRecord({a, b, c}, false)});
             return StashlineBaseActionId + 1;
         },
         QStringList{"Lock Items", "Show in File Manager", "---", "Remove"}},
        {"empty Stash Line tile without shelves", [] { return StashlineBaseActionId; }, QStringList{}},
        {"empty Stash Line tile with two shelves",
         [&] {
             // The empty tile offers its clearing item as soon as there are shelves to clear;
             // without shelves its menu is empty.
             saveShelves({shelfRecord({a}, false), shelfRecord({b}, false)});
             return StashlineBaseActionId;
         },
         QStringList{"Clear Stash Lines"}},
        {"sharing action", [&] { return storeTile("Email", "Email", {}); }, QStringList{"Edit", "---", "Remove"}},
        {"shipped action on an existing folder",
         [&] {
             // The folder exists, so no problem is listed and it can be revealed. The action is a
             // shipped one, so its script can be copied but not edited in place.
             return storeTile("Dest", "Move Files", {{path, folder}});
         },
         QStringList{"Edit", "Show in File Manager"} + tail},
        {"Add to Grid", [] { return AddToGridActionId; }, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Shelves live in the user defaults and would otherwise carry over from one row of the
        // table to the next.
        saveShelves({});
        const qint64 id = row.tile();
        // The grid must be rebuilt after the tile is stored, or the lookup by id would not find
        // it.
        m_controller->prepareGrid();
        EXPECT_EQ(items(id), row.items);
    }
}

TEST_F(TileMenuTest, EachItemReachesItsTarget)
{
    FakeFileManager fileManager;
    // The file manager has to be on the bus before the first reveal is sent.
    ASSERT_TRUE(fileManager.start());
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    saveShelves({shelfRecord({a, b}, false)});
    writeUserAction(QStringLiteral("Mine"), "# Handles: Files\n");
    const qint64 folderTile =
        storeTile(QStringLiteral("Dest"), QStringLiteral("Move Files"), {{QStringLiteral("path"), m_folder}});
    const qint64 userTile = storeTile(QStringLiteral("Mine"), QStringLiteral("Mine"), {});
    QList<std::pair<QString, qint64>> developed;
    // Notes the call instead of opening an editor for the copy, so the test can check which action
    // file and which tile were passed on.
    GridActionMenu::hooks().developActionByCopyingAction = [&](const ActionFilePtr& actionFile,
                                                               const GridActionPtr& gridAction) {
        developed.append({actionFile->actionName(), gridAction->aId()});
    };
    m_controller->prepareGrid();
    const qint64 shelf = StashlineBaseActionId + 1;

    trigger(shelf, QStringLiteral("Lock Items"));
    EXPECT_TRUE(stashline().isStashlineLockedWithaId(shelf));
    // The title has changed with the state: after locking, the freshly built menu offers the
    // opposite.
    trigger(shelf, QStringLiteral("Unlock Items"));
    EXPECT_FALSE(stashline().isStashlineLockedWithaId(shelf));

    // The reveal and the script items close the grid.
    m_controller->openGrid();
    trigger(folderTile, QStringLiteral("Show in File Manager"));
    EXPECT_FALSE(m_controller->isGridOpen());
    m_controller->openGrid();
    trigger(shelf, QStringLiteral("Show in File Manager"));
    // The reveals travel over the session bus and arrive later, so both are awaited before their
    // contents are read.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return fileManager.shown.size() == 2; }));
    EXPECT_EQ(fileManager.shown[0], QStringList{QUrl::fromLocalFile(m_folder).toString()});
    // A shelf reveals its files together in one request, in the order in which they are stored.
    EXPECT_EQ(fileManager.shown[1],
              (QStringList{QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString()}));
    EXPECT_FALSE(m_controller->isGridOpen());

    // No text editor is set here: the person is told which script could not be opened.
    m_controller->openGrid();
    trigger(userTile, QStringLiteral("Edit Script"));
    // Stops the test here if there is no alert, because back() on an empty list is undefined.
    ASSERT_FALSE(TestEnvironment::alerts().empty());
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("The script could not be opened for editing."));
    EXPECT_TRUE(TestEnvironment::alerts().back().text.endsWith(QStringLiteral("/Mine.quorvane")));
    EXPECT_FALSE(m_controller->isGridOpen());

    m_controller->openGrid();
    trigger(userTile, QStringLiteral("Copy and Edit Script"));
    // The copy is asked for once, with the name from the action file and the id of the tile it was
    // chosen on.
    EXPECT_EQ(developed, (QList<std::pair<QString, qint64>>{{QStringLiteral("Mine"), userTile}}));
    EXPECT_FALSE(m_controller->isGridOpen());

    trigger(userTile, QStringLiteral("Remove"));
    // Removing a tile is completed on the scheduler's time, so the clock moves on before the
    // database is asked.
    Scheduler::shared().advance(1);
    EXPECT_FALSE(GridDatabase::sharedGridDatabase().getGridActionWithId(userTile));
    trigger(shelf, QStringLiteral("Remove"));
    Scheduler::shared().advance(1);
    // The shelf was the only one, so no record is left.
    EXPECT_TRUE(stashline().records().isEmpty());

    saveShelves({shelfRecord({a}, false), shelfRecord({b}, false)});
    m_controller->prepareGrid();
    trigger(StashlineBaseActionId, QStringLiteral("Clear Stash Lines"));
    EXPECT_TRUE(stashline().records().isEmpty());
    // The number of Stash Lines is not the number of records: with no record left it is still 1.
    EXPECT_EQ(stashline().numStashlines(), 1);
}

TEST_F(TileMenuTest, AnEditWindowOutlivesTheRebuildOfItsOwnSaveAndGoesWhenItHasFinished)
{
    const qint64 id =
        storeTile(QStringLiteral("Dest"), QStringLiteral("Move Files"), {{QStringLiteral("path"), m_folder}});
    // The returned controller has no parent; the menu class keeps it in its list of open edit
    // windows, so it does not depend on the tile whose menu opened it.
    GridActionMenu::hooks().showEditWindowForAction = [](const GridActionPtr& gridAction) -> QObject* {
        auto* controller = new ActionConfigController;
        controller->showEditWindowForAction(gridAction);
        return controller;
    };
    m_controller->prepareGrid();
    m_controller->openGrid();
    // Held weakly, so that the test itself does not keep the old tile alive and can see when the
    // rebuild has dropped it.
    const std::weak_ptr<ActionLayer> tile = tileWithId(id);
    trigger(id, QStringLiteral("Edit"));
    EXPECT_FALSE(m_controller->isGridOpen());
    ASSERT_EQ(GridActionMenu::keptActionConfigControllers().size(), 1);
    // Becomes null by itself when the controller is deleted, which is checked at the end.
    QPointer<ActionConfigController> window =
        qobject_cast<ActionConfigController*>(GridActionMenu::keptActionConfigControllers().first());
    ASSERT_TRUE(window && window->window()->isVisible());

    // The save rebuilds the grid, which replaces the tile and its menu; the window finishes after.
    bool finishedWhileAlive = false;
    QObject observer;
    // The check runs at the moment of the notice: the sender must be this window, and the old tile
    // must already be gone. That proves the order, first the rebuild and then the finish, with the
    // controller alive through both.
    NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("QVActionConfigFinished"), nullptr,
        [&](const Notification& n) { finishedWhileAlive = n.object == window.data() && tile.expired(); });
    // Saving under a new name also shows that the window still writes to the same tile id.
    window->actionName()->setText(QStringLiteral("Renamed"));
    window->saveAction();
    // The handler refers to local variables, so it is taken off as soon as the save has returned.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_TRUE(finishedWhileAlive);
    EXPECT_EQ(GridDatabase::sharedGridDatabase().getGridActionWithId(id)->name(), QStringLiteral("Renamed"));
    // The finished controller is deleted through a deferred delete event, and no event loop is
    // running here to deliver it. Sending those events by hand makes the deletion happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(GridActionMenu::keptActionConfigControllers().isEmpty());
}

TEST_F(TileMenuTest, ARightClickPopsTheTilesMenuAndTheTileGoesDarkWhenItCloses)
{
    const qint64 id =
        storeTile(QStringLiteral("Dest"), QStringLiteral("Move Files"), {{QStringLiteral("path"), m_folder}});
    // Joins the grid's cells to the menu class, so that a right press goes the whole way from the
    // events view to an open menu.
    GridCellHooks::shared().showActionMenu = [](const std::shared_ptr<ActionLayer>& tile) {
        GridActionMenu::menuForTile(tile)->showMenu();
    };
    auto* view = new EventsView;
    m_controller->setEventsView(view);
    m_controller->prepareGrid();
    m_controller->openGrid();
    // Lets the opening of the grid come to rest before the tiles are laid out and their positions
    // are used.
    Scheduler::shared().advance(1);
    layOut();
    // Sends a right press to the middle of a tile. The point goes from the tile to the root layer,
    // then to the host widget, to the screen and finally into the events view, which is the widget
    // that receives the event. No release follows.
    const auto rightPress = [&](const ActionLayerPtr& tile) {
        LayerHostWidget* host = m_controller->gridBackgroundView();
        const QPointF centre = tile->convertPointToLayer(tile->bounds().center(), nullptr);
        const QPoint at = view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(centre))).toPoint();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    };
    const ActionLayerPtr tile = tileWithId(id);
    rightPress(tile);

    // Asking again for the tile's menu gives the one that the press has opened, not a new one.
    QMenu* menu = GridActionMenu::menuForTile(tile)->actionMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(tile->highlighted());
    menu->hide();
    // The highlight lasts as long as the menu is open; hiding the menu ends it, not a release of
    // the button.
    EXPECT_FALSE(tile->highlighted());

    // The empty Stash Line tile without shelves has no items: no (invisible) menu takes the next
    // click or key, and the tile is dark again at once, before the button goes up.
    const ActionLayerPtr empty = tileWithId(StashlineBaseActionId);
    ASSERT_TRUE(empty);
    rightPress(empty);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Whether a menu object exists for this tile is left open; what matters is that none is
    // visible.
    const QMenu* none = GridActionMenu::menuForTile(empty)->actionMenu();
    EXPECT_TRUE(!none || !none->isVisible());
    EXPECT_FALSE(empty->highlighted());
    // The hook is shared, so it is taken out again before another test can reach it.
    GridCellHooks::shared().showActionMenu = nullptr;
}
