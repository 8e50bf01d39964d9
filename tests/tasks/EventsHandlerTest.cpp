// Drops and clicks on grid tiles: which tile takes what, the hand-over to the special tiles, and the
// tasks they start, run through the real script runner with actions that record what they were given.

#include "EventsHandler.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "DirectoryLocations.h"
#include "EventsHandlerHooks.h"
#include "GridDatabase.h"
#include "Log.h"
#include "PasteboardFiles.h"
#include "Scheduler.h"
#include "Sound.h"
#include "SpecialGridActions.h"
#include "TaskTestSupport.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Writes what the script was given into the file named by its option value "out".
const QString kRecordingBody = QStringLiteral(R"(require 'json'

def record
  out = variables['out']
  return if out.nil? || out.empty?
  File.binwrite(out, JSON.generate({'event' => event, 'items' => items, 'variables' => variables}))
end

def dragged
  record
end

def clicked
  record
end
)");

// Fixture that gives each test a set of small script actions and replaces the hooks through which
// the handler reaches the grid, the shelves and sharing. The replacements append a line to
// m_calls, so a test can compare both which hooks ran and in what order. Tests that run a script
// use a stored tile from recordingTile and then read the script's report with nextRecord; the
// others ask the handler about an unstored tile.
class EventsHandlerTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        // Log lines are kept whole and in order, so a test can count how often a given error was
        // written.
        Log::setSink([this](const QString& line) { m_log << line; });
        installAction(QStringLiteral("Files Action"), QStringLiteral("Files"), QStringLiteral("Dragged"));
        installAction(QStringLiteral("Text Action"), QStringLiteral("Text"), QStringLiteral("Dragged"));
        // This action takes both kinds of drag as well as clicks, and it declares key modifiers,
        // so the variable tests can send files, text and clicks with a key to the same tile.
        installAction(QStringLiteral("Both Action"), QStringLiteral("Files, Text"), QStringLiteral("Dragged, Clicked"),
                      QStringLiteral("# KeyModifiers: Option, Shift\n"));
        installAction(QStringLiteral("Click Action"), QString(), QStringLiteral("Clicked"));
        installAction(QStringLiteral("Folder Action"), QStringLiteral("Files"), QStringLiteral("Dragged, Clicked"));
        // No description, creator or address: its metadata fails validation.
        ASSERT_TRUE(writeText(DirectoryLocations::userActionsDirectory() + QStringLiteral("/Invalid Action.quorvane"),
                              QStringLiteral("# Quorvane Action Info\n# Name: Invalid Action\n# Handles: Files, Text\n"
                                             "# Events: Dragged, Clicked\n\n") +
                                  kRecordingBody));
        // The sharing action exists in memory and has no script on disk. A tile of type "Email"
        // resolves to it by name, and the sharing flag sends its drops and clicks to the sharing
        // hooks instead of a task.
        ActionLibraryHooks::shared().sharingServiceActionFiles = [] {
            auto email = std::make_shared<ActionFile>();
            email->setActionName(QStringLiteral("Email"));
            email->setIsSharingService(true);
            email->setHandles({QVFilesDragType});
            return QList<ActionFilePtr>{email};
        };
        // The invalid action and the sharing hook were added after installAction last cleared the
        // cache, so it is cleared once more for lookups to find them.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();

        EventsHandlerHooks& hooks = EventsHandlerHooks::shared();
        hooks.closeGrid = [this] { m_calls << QStringLiteral("close"); };
        hooks.popupAddActionMenu = [this] { m_calls << QStringLiteral("add-action menu"); };
        hooks.gotoWelcomeSlide = [this](int slide) { m_calls << QStringLiteral("welcome %1").arg(slide); };
        // The bool is formatted as a number, so the recorded line ends in 1 for a drag from within
        // and in 0 for one from outside.
        hooks.setLastDragFromWithinQuorvane = [this](bool within) {
            m_calls << QStringLiteral("from within %1").arg(within);
        };
        hooks.addStashlineItemsFromPasteboard = [this](const PasteboardData& data, qint64 id) {
            m_calls << QStringLiteral("stash %1: %2").arg(id).arg(data.filenames().join(QLatin1Char(',')));
        };
        hooks.openStashlineItem = [this](qint64 id) { m_calls << QStringLiteral("open shelf %1").arg(id); };
        // A fixed answer: the shelf with the base id plus 2 is the source of any drag from within,
        // so that shelf refuses such a drag while its neighbour with plus 1 accepts it.
        hooks.lastStashlineIdDraggedFrom = [] { return StashlineBaseActionId + 2; };
        hooks.shareItems = [this](const QStringList& items, const GridActionPtr& gridAction) {
            m_calls << QStringLiteral("share %1: %2").arg(gridAction->type(), items.join(QLatin1Char(',')));
        };
        hooks.handleSharingClick = [this](const GridActionPtr& gridAction) {
            m_calls << QStringLiteral("share click %1").arg(gridAction->type());
        };
    }

    void TearDown() override
    {
        // The hook objects are shared by the whole process and their lambdas hold this fixture's
        // pointer. They are replaced with fresh ones here so that no later test calls into a
        // destroyed fixture.
        TaskEngineTest::TearDown();
        EventsHandlerHooks::shared() = EventsHandlerHooks();
        ActionLibraryHooks::shared() = ActionLibraryHooks();
        PasteboardFiles::setFilePromiseWriter({});
    }

    // Writes an action as a comment header followed by the recording body. The name serves as the
    // file name and as the type that tiles use to find the action. Text given as extraHeader must
    // end with its own line break, because the one added after it forms the blank line that
    // separates header and body.
    void installAction(const QString& name, const QString& handles, const QString& events,
                       const QString& extraHeader = QString())
    {
        QString header = QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: A test action.\n"
                                        "# Creator: Quorvane tests\n# URL: https://example.invalid/tests\n")
                             .arg(name);
        // An empty string leaves the whole line out, which is how the click-only action declares
        // that it takes no drags.
        if (!handles.isEmpty())
            header += QStringLiteral("# Handles: %1\n").arg(handles);
        header += QStringLiteral("# Events: %1\n").arg(events) + extraHeader + QLatin1Char('\n');
        ASSERT_TRUE(writeText(DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name +
                                  QStringLiteral(".quorvane"),
                              header + kRecordingBody));
        // Actions are cached by the parser, so a file written after a lookup would not be found
        // without this.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // An unstored tile, enough for the tests that ask without running.
    static GridActionPtr tile(const QString& type, qint64 id = 1, const QVariantMap& options = {})
    {
        // The type doubles as the name. The id matters for the special tiles: Add to Grid has an
        // empty type and is recognised by its id, and a shelf's id tells which shelf it is.
        auto gridAction = std::make_shared<GridAction>();
        gridAction->setType(type);
        gridAction->setName(type);
        gridAction->setAId(id);
        gridAction->setExtraVariables(options);
        return gridAction;
    }

    // A stored tile whose script records into its own file.
    GridActionPtr recordingTile(const QString& type, QVariantMap options = {})
    {
        // The option arrives in the script as variables['out'] and replaces any value the caller
        // passed. The path depends on the type alone, so two tiles of the same type write to the
        // same file and their runs must not overlap.
        options.insert(QStringLiteral("out"), outPath(type));
        GridActionPtr gridAction = addGridAction(type, options);
        // A non-fatal check, because the fatal assertions of Google Test cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(gridAction) << type.toStdString();
        return gridAction;
    }

    QString outPath(const QString& type) const { return m_scratch + QLatin1Char('/') + type + QStringLiteral(".json"); }

    // Waits for the next task to finish and answers what its script recorded.
    QVariantMap nextRecord(const QString& type)
    {
        // The count is taken before waiting, so the method waits for one more finish than has been
        // seen so far. Call it straight after starting the task: a task that had already finished
        // would be counted as old, and the wait would run into its limit.
        const qsizetype finished = posted(QStringLiteral("QVTaskFinished")).size();
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] { return posted(QStringLiteral("QVTaskFinished")).size() > finished; }, 30000))
            << "no task finished; console:\n"
            << m_console.text().toStdString();
        QFile file(outPath(type));
        // If the script wrote nothing, the result is an empty map, and the caller's comparisons
        // then fail on missing values.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QVariantMap record = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        file.close();
        // Removing the report keeps a later run of the same type from being judged by an old one,
        // which matters where several cases in a row use "Both Action".
        file.remove();
        return record;
    }

    // Creates a file in the scratch folder and returns its full path, so the call can stand inside
    // an argument list. The contents pass through a UTF-8 string, so this suits text and not
    // arbitrary bytes.
    QString file(const QString& name, const QByteArray& contents = "content")
    {
        const QString path = m_scratch + QLatin1Char('/') + name;
        EXPECT_TRUE(writeText(path, QString::fromUtf8(contents)));
        return path;
    }

    QString folder(const QString& name)
    {
        const QString path = m_scratch + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The smallest desktop entry the tests need: the type marks it as an application, and its
    // command is the harmless system command true.
    QString desktopFile(const QString& name)
    {
        return file(name, "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
    }

    // One handler serves a whole test, and a key modifier or copy flag set on it is state for the
    // next drop or click. Tests that perform several in a row rely on this to see whether such
    // state leaks from one to the next.
    EventsHandler m_handler;
    QStringList m_calls;
    QStringList m_log;
};

// Builds what a browser offers when an image is dragged: a web address, the same address as text,
// and image data. The handler treats this as a file still to be written, named after the last part
// of the address, here cat.png. In the byte string the hex escape ends before the P, which is not
// a hex digit.
PasteboardData webImageDrag()
{
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/images/cat.png"))});
    mime.setText(QStringLiteral("https://example.invalid/images/cat.png"));
    mime.setData(QStringLiteral("image/png"), QByteArray("\x89PNG fake"));
    return PasteboardData::fromMimeData(&mime);
}

// Takes the data by value and marks the copy, so the same files can be used as a drag from outside
// and as one from within.
PasteboardData within(PasteboardData data)
{
    data.setFromWithinQuorvane(true);
    return data;
}

} // namespace

TEST_F(EventsHandlerTest, TilesTakeTheDragsTheyHandle)
{
    const QString someFile = file(QStringLiteral("notes.txt"));
    const QString someFolder = folder(QStringLiteral("Projects"));
    const QString bundle = folder(QStringLiteral("Tool.qvbundle"));
    const QString script = file(QStringLiteral("Script.quorvane"));
    const QString application = desktopFile(QStringLiteral("Editor.desktop"));
    const QString missing = m_scratch + QStringLiteral("/Gone");

    const PasteboardData files = PasteboardData::withFiles({someFile});
    const PasteboardData text = PasteboardData::withText(QStringLiteral("hello"));
    PasteboardData textWithImage = text;
    // The added image data turns the drag from text into files: in the table below the text action
    // refuses it and the files action accepts it.
    textWithImage.setData(QStringLiteral("image/png"), QByteArray("png"));
    const PasteboardData promise = webImageDrag();
    PasteboardData reorder = PasteboardData::withFiles({someFolder});
    // The drag keeps its folder, which Add to Grid would accept by itself. The tile data has to
    // win, so that moving a tile around the grid is never taken for a drop of its folder.
    reorder.setData(PasteboardType::Action, QByteArray("3"));
    QMimeData linkMime;
    linkMime.setUrls({QUrl(QStringLiteral("https://example.invalid/page"))});
    linkMime.setText(QStringLiteral("https://example.invalid/page"));
    // It differs from the web image by having no image data, and that alone makes it text instead
    // of a file.
    const PasteboardData link = PasteboardData::fromMimeData(&linkMime);

    const GridActionPtr filesTile = tile(QStringLiteral("Files Action"));
    const GridActionPtr textTile = tile(QStringLiteral("Text Action"));
    const GridActionPtr clickTile = tile(QStringLiteral("Click Action"));
    const GridActionPtr invalidTile = tile(QStringLiteral("Invalid Action"));
    const GridActionPtr missingFolderTile =
        tile(QStringLiteral("Folder Action"), 2, {{QStringLiteral("path"), missing}});
    // Same missing path as the tile before it, but marked as a network volume. A volume that is
    // away may come back, so the tile still accepts the drop and the check is left to the moment
    // it runs.
    const GridActionPtr networkTile = tile(QStringLiteral("Folder Action"), 3,
                                           {{QStringLiteral("path"), missing}, {QStringLiteral("network_volume"), 1}});
    const GridActionPtr addToGrid = tile(QString(), AddToGridActionId);
    const GridActionPtr emptyStash = tile(StashlineActionType, StashlineBaseActionId);
    const GridActionPtr shelf1 = tile(StashlineActionType, StashlineBaseActionId + 1);
    // The hooks say that items are being dragged out of this shelf.
    const GridActionPtr shelf2 = tile(StashlineActionType, StashlineBaseActionId + 2);
    // Makes sure the action was found and failed validation. Without this, the refusals expected
    // below could just as well come from an action that was not found at all.
    ASSERT_TRUE(invalidTile->actionFile() && invalidTile->actionFile()->metaValidationFailed());

    struct Case {
        const char* name;
        GridActionPtr gridAction;
        PasteboardData drag;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"files on a files action", filesTile, files, true},
        {"files on a text action", textTile, files, false},
        {"text on a text action", textTile, text, true},
        {"text on a files action", filesTile, text, false},
        {"text with image data on a text action", textTile, textWithImage, false},
        {"text with image data on a files action", filesTile, textWithImage, true},
        {"web image on a files action", filesTile, promise, true},
        {"web image on a text action", textTile, promise, false},
        {"web link on a text action", textTile, link, true},
        {"web link on a files action", filesTile, link, false},
        {"files on a click-only action", clickTile, files, false},
        {"files on an invalid action", invalidTile, files, false},
        {"text on an invalid action", invalidTile, text, false},
        {"files on a tile whose folder is missing", missingFolderTile, files, false},
        {"files on a network tile whose volume is away", networkTile, files, true},
        {"reordered tile over an action", filesTile, reorder, false},
        {"reordered tile over Add to Grid", addToGrid, reorder, false},
        {"folder on Add to Grid", addToGrid, PasteboardData::withFiles({someFolder}), true},
        {"bundle on Add to Grid", addToGrid, PasteboardData::withFiles({bundle}), true},
        {"action script on Add to Grid", addToGrid, PasteboardData::withFiles({script}), true},
        {"application on Add to Grid", addToGrid, PasteboardData::withFiles({application}), true},
        {"plain text file on Add to Grid", addToGrid, files, false},
        {"text on Add to Grid", addToGrid, text, false},
        {"files from outside on the empty Stash Line", emptyStash, files, true},
        {"web image on the empty Stash Line", emptyStash, promise, true},
        {"text on the empty Stash Line", emptyStash, text, false},
        {"files from inside on the empty Stash Line", emptyStash, within(files), false},
        {"files from another shelf on a shelf", shelf1, within(files), true},
        {"files from a shelf back on itself", shelf2, within(files), false},
        {"files from outside on the shelf being dragged from", shelf2, files, true},
        {"text on a shelf", shelf1, text, false},
    };
    for (const Case& c : cases) {
        // This overload takes the flag from the drag itself; the one after it is handed the flag.
        // With matching flags both must agree.
        EXPECT_EQ(m_handler.canHandleDragForAction(c.gridAction, c.drag), c.expected) << c.name;
        // The flag given outright counts, not the one the drag carries.
        EXPECT_EQ(m_handler.canHandleDragForAction(c.gridAction, c.drag, c.drag.fromWithinQuorvane()), c.expected)
            << c.name;
    }
    // Here the flag passed in contradicts the one in the drag, and the empty Stash Line follows
    // the argument both times. A null tile is refused without a crash.
    EXPECT_FALSE(m_handler.canHandleDragForAction(emptyStash, files, true));
    EXPECT_TRUE(m_handler.canHandleDragForAction(emptyStash, within(files), false));
    EXPECT_FALSE(m_handler.canHandleDragForAction(nullptr, files));
    // Asking changes nothing.
    EXPECT_TRUE(m_calls.isEmpty());
    // The folder of this tile is missing, yet being asked about it leaves the question mark off;
    // that is set by an attempt to run.
    EXPECT_FALSE(networkTile->showQuestionMark());
}

TEST_F(EventsHandlerTest, TilesTakeTheClicksTheyHandle)
{
    const QString missing = m_scratch + QStringLiteral("/Gone");
    struct Case {
        const char* name;
        GridActionPtr gridAction;
        bool expected;
    };
    // The clicks follow the same rules as the drags: the action must be found, valid and declare
    // the event. "Folder Action" does take clicks, so its refusal comes from the missing path
    // alone, and the network flag lifts that refusal.
    const std::vector<Case> cases = {
        {"click-only action", tile(QStringLiteral("Click Action")), true},
        {"drag-only action", tile(QStringLiteral("Files Action")), false},
        {"invalid action", tile(QStringLiteral("Invalid Action")), false},
        {"action not installed", tile(QStringLiteral("No Such Action")), false},
        {"folder missing", tile(QStringLiteral("Folder Action"), 2, {{QStringLiteral("path"), missing}}), false},
        {"network volume away",
         tile(QStringLiteral("Folder Action"), 3,
              {{QStringLiteral("path"), missing}, {QStringLiteral("network_volume"), 1}}),
         true},
        {"Add to Grid", tile(QString(), AddToGridActionId), true},
        {"empty Stash Line", tile(StashlineActionType, StashlineBaseActionId), true},
        {"a shelf", tile(StashlineActionType, StashlineBaseActionId + 4), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_handler.canHandleClickForAction(c.gridAction), c.expected) << c.name;
}

TEST_F(EventsHandlerTest, SpecialTilesAndSharingActionsGetTheDropOrClickInsteadOfATask)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    const PasteboardData files = PasteboardData::withFiles({a, b});
    const GridActionPtr sharing = tile(QStringLiteral("Email"), 9);

    struct Case {
        const char* name;
        // The lambdas capture the test's locals by reference, so they may be called only while the
        // test body is running, as the loop below does.
        std::function<void()> act;
        QStringList calls;
    };
    const QString stashed = QStringLiteral("%1,%2").arg(a, b);
    // The order of the recorded calls is part of the expectation. The empty Stash Line closes the
    // grid before it takes the items, while a drop on a shelf leaves the grid open. The origin of
    // the drag is reported before the items are stored, and sharing starts before the grid closes.
    const std::vector<Case> cases = {
        {"click on Add to Grid",
         [&] { m_handler.performActionClick(tile(QString(), AddToGridActionId)); },
         {QStringLiteral("add-action menu")}},
        {"click on the empty Stash Line",
         [&] { m_handler.performActionClick(tile(StashlineActionType, StashlineBaseActionId)); },
         {QStringLiteral("welcome 4"), QStringLiteral("close")}},
        {"click on a shelf",
         [&] { m_handler.performActionClick(tile(StashlineActionType, StashlineBaseActionId + 3)); },
         {QStringLiteral("open shelf 100003")}},
        {"click on a sharing action",
         [&] { m_handler.performActionClick(sharing); },
         {QStringLiteral("share click Email"), QStringLiteral("close")}},
        {"drop from outside on the empty Stash Line",
         [&] { m_handler.performActionDrag(tile(StashlineActionType, StashlineBaseActionId), files); },
         {QStringLiteral("close"), QStringLiteral("from within 0"), QStringLiteral("stash 100000: ") + stashed}},
        {"drop from another shelf on a shelf",
         [&] { m_handler.performActionDrag(tile(StashlineActionType, StashlineBaseActionId + 1), within(files)); },
         {QStringLiteral("from within 1"), QStringLiteral("stash 100001: ") + stashed}},
        {"drop on a sharing action",
         [&] { m_handler.performActionDrag(sharing, files); },
         {QStringLiteral("share Email: ") + stashed, QStringLiteral("close")}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison sees the calls of one action and not those left
        // by the case before.
        m_calls.clear();
        c.act();
        EXPECT_EQ(m_calls, c.calls) << c.name;
    }
    // Both tiles with a special role and sharing actions are dealt with by the hooks, so after all
    // seven cases no task may exist.
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
}

TEST_F(EventsHandlerTest, DropsOnAddToGridAddFoldersAndApplicationsAndInstallTheRest)
{
    // With the fake clock, the delay before the items are added passes only when the test advances
    // it, so both sides of the delay can be checked without waiting.
    Scheduler::shared().useFakeClock(true);
    UserDefaults::standard().setBool(true, QStringLiteral("PlaySounds"));
    QStringList sounds;
    Sound::setPlayer([&](const QString& name) { sounds << name; });
    // A dropped folder becomes a tile of this type, so the test stops here if the action is not
    // available.
    ASSERT_TRUE(ActionFileParser::sharedActionFileParser().getActionWithType(QStringLiteral("Move Files")));
    const QString bundle = m_scratch + QStringLiteral("/Marker Text.qvbundle");
    ASSERT_TRUE(QDir().mkpath(bundle));
    const QString fixture = TestEnvironment::fixturesPath() + QStringLiteral("/actions/runnable/Marker Text.qvbundle");
    // Copies the fixture into the scratch folder, so the drop works on a copy. The listing returns
    // plain files without subfolders, which is enough for a flat bundle.
    for (const QString& name : QDir(fixture).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(fixture + QLatin1Char('/') + name, bundle + QLatin1Char('/') + name));
    // The order matters: the checks below use index 0 for the folder and index 1 for the
    // application.
    const QStringList paths = {folder(QStringLiteral("Projects")), desktopFile(QStringLiteral("Editor.desktop")),
                               bundle, file(QStringLiteral("notes.txt"))};
    const qsizetype before = GridDatabase::sharedGridDatabase().getAllActions().size();

    m_handler.performActionDrag(tile(QString(), AddToGridActionId), PasteboardData::withFiles(paths));

    // Sound and closing happen at once, before the clock has moved. The tiles come later.
    EXPECT_EQ(sounds, QStringList{QStringLiteral("GridDrop")});
    EXPECT_EQ(m_calls, QStringList{QStringLiteral("close")});
    // Stops 0.01 short of the delay, where neither a tile nor an alert may exist. The next step of
    // 0.02 ends 0.01 past it.
    Scheduler::shared().advance(EventsHandler::AddToGridDelay - 0.01);
    EXPECT_EQ(GridDatabase::sharedGridDatabase().getAllActions().size(), before);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    Scheduler::shared().advance(0.02);

    const GridActionPtr folderTile =
        GridDatabase::sharedGridDatabase().getGridActionWithType(QStringLiteral("Move Files"));
    const GridActionPtr applicationTile =
        GridDatabase::sharedGridDatabase().getGridActionWithType(QStringLiteral("Open Application"));
    ASSERT_TRUE(folderTile && applicationTile);
    EXPECT_EQ(folderTile->extraVariables().value(QStringLiteral("path")).toString(), paths[0]);
    EXPECT_EQ(folderTile->category(), FolderOrAppCategoryId);
    EXPECT_EQ(applicationTile->extraVariables().value(QStringLiteral("path")).toString(), paths[1]);
    // Four paths were dropped but two tiles appear: the folder and the application. The bundle is
    // installed without getting a tile, and the plain text file adds none.
    EXPECT_EQ(GridDatabase::sharedGridDatabase().getAllActions().size(), before + 2);
    // The bundle went to the installer, which put it among the user's actions and said so.
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return !TestEnvironment::alerts().empty(); }));
    EXPECT_EQ(TestEnvironment::alerts().front().title, QStringLiteral("Quorvane Action Installed"));
    // The parser may still hold the list from before the installation, so it has to read the
    // folder again to find the new action.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const ActionFilePtr installed =
        ActionFileParser::sharedActionFileParser().getActionWithType(QStringLiteral("Marker Text"));
    ASSERT_TRUE(installed);
    // The path shows that the installed copy was found, and not the bundle in the scratch folder.
    EXPECT_TRUE(installed->taskPath().startsWith(DirectoryLocations::userActionsDirectory()));
}

TEST_F(EventsHandlerTest, DropsAndClicksGiveTheScriptItsVariables)
{
    const QString dropped = file(QStringLiteral("dropped.txt"));
    recordingTile(QStringLiteral("Files Action"));
    recordingTile(QStringLiteral("Both Action"));
    // Looks the tile up again for each case, so the handler receives what the database holds at
    // that moment and not an object kept from the setup.
    const auto stored = [](const QString& type) {
        return GridDatabase::sharedGridDatabase().getGridActionWithType(type);
    };
    // Each promised drop has a folder of its own in the promise folder; "<drop>" stands for it.
    const QString promised = PasteboardFiles::promiseFolderPath() + QStringLiteral("/<drop>/cat.png");
    const QString copy = QStringLiteral("NSDragOperationCopy");

    struct Case {
        const char* name;
        QString type;
        // A drop; none for a click.
        std::optional<PasteboardData> drop;
        // This is an input, while operation below is the expected result, and the two can differ:
        // the web image expects the copy operation although this is false, because its file was
        // made for the drop.
        bool copyActivated;
        QString keyModifier;
        QString event;
        QStringList items;
        // The expected value of each variable; a null string means the variable must be absent.
        QString operation;
        QString draggedType;
        QString keyModifiers;
    };
    // The order of the cases matters because they share one handler. The text drop follows a
    // copy-only drop with Option and must show neither, and the last click follows one with Shift
    // and must not show that key.
    const std::vector<Case> cases = {
        {"file drop",
         QStringLiteral("Files Action"),
         PasteboardData::withFiles({dropped}),
         false,
         QString(),
         QStringLiteral("dragged"),
         {dropped},
         QString(),
         QStringLiteral("files"),
         QString()},
        {"copy-only file drop with Option",
         QStringLiteral("Both Action"),
         PasteboardData::withFiles({dropped}),
         true,
         QStringLiteral("Option"),
         QStringLiteral("dragged"),
         {dropped},
         copy,
         QStringLiteral("files"),
         QStringLiteral("Option")},
        {"text drop",
         QStringLiteral("Both Action"),
         PasteboardData::withText(QStringLiteral("words")),
         false,
         QString(),
         QStringLiteral("dragged"),
         {QStringLiteral("words")},
         QString(),
         QStringLiteral("text"),
         QString()},
        {"image from a web page",
         QStringLiteral("Files Action"),
         webImageDrag(),
         false,
         QString(),
         QStringLiteral("dragged"),
         {promised},
         copy,
         QStringLiteral("files"),
         QString()},
        {"click with Shift",
         QStringLiteral("Both Action"),
         std::nullopt,
         false,
         QStringLiteral("Shift"),
         QStringLiteral("clicked"),
         {},
         QString(),
         QString(),
         QStringLiteral("Shift")},
        {"the next click, no key held",
         QStringLiteral("Both Action"),
         std::nullopt,
         false,
         QString(),
         QStringLiteral("clicked"),
         {},
         QString(),
         QString(),
         QString()},
    };
    for (const Case& c : cases) {
        m_calls.clear();
        // As the events view does for each drop; a click sets only the key.
        if (!c.keyModifier.isEmpty())
            m_handler.setKeyModifier(c.keyModifier);
        if (c.drop) {
            // Set to true or false for each drop, so the value from the copy-only case does not
            // carry over into the text drop.
            m_handler.setCopyActivated(c.copyActivated);
            m_handler.performActionDrag(stored(c.type), *c.drop);
        } else {
            m_handler.performActionClick(stored(c.type));
        }
        // Waits inside the loop, so one task has finished and its report is gone before the next
        // case writes to the same path.
        const QVariantMap record = nextRecord(c.type);
        const QVariantMap variables = record.value(QStringLiteral("variables")).toMap();
        EXPECT_EQ(record.value(QStringLiteral("event")).toString(), c.event) << c.name;
        QStringList items = record.value(QStringLiteral("items")).toStringList();
        const QString promiseFolder = PasteboardFiles::promiseFolderPath() + QLatin1Char('/');
        // The folder made for a promised drop has a name that cannot be known beforehand, so it is
        // replaced before comparing: <promise folder>/x/cat.png becomes <promise
        // folder>/<drop>/cat.png. Ordinary dropped files and text stay as they are.
        for (QString& item : items) {
            if (item.startsWith(promiseFolder))
                item = promiseFolder + QStringLiteral("<drop>/") + QFileInfo(item).fileName();
        }
        EXPECT_EQ(items, c.items) << c.name;
        const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("OPERATION"), c.operation},
                                                                   {QStringLiteral("dragged_type"), c.draggedType},
                                                                   {QStringLiteral("KEY_MODIFIERS"), c.keyModifiers}};
        for (const auto& [name, value] : expected) {
            // Tests for null and not for empty, because absence has to be checked by key: reading
            // a missing variable would give an empty string and hide the difference.
            if (value.isNull())
                EXPECT_FALSE(variables.contains(name)) << c.name << ": " << name.toStdString();
            else
                EXPECT_EQ(variables.value(name).toString(), value) << c.name << ": " << name.toStdString();
        }
        EXPECT_EQ(m_calls, QStringList{QStringLiteral("close")}) << c.name;
    }
}

TEST_F(EventsHandlerTest, TextWithQuotesAndLineBreaksReachesTheScriptUnchanged)
{
    const GridActionPtr textTile = recordingTile(QStringLiteral("Text Action"));
    // Mixes quotes, a backslash, both kinds of line break, a tab and characters outside ASCII. The
    // last two lines imitate declarations of a variable and of items. If they were obeyed, the
    // report would go to another path and nextRecord would return an empty map, or the items would
    // differ.
    const QString text =
        QStringLiteral("He said \"hi\" \\ then left.\nSecond line\r\nThird\tline \u00fcn\u00ef \U0001F642\n"
                       "  VARIABLE: \"out\" \"/tmp/elsewhere\"\nITEMS: \"forged\"\n");

    m_handler.performActionDrag(textTile, PasteboardData::withText(text));

    const QVariantMap record = nextRecord(QStringLiteral("Text Action"));
    // The whole text is a single item; its line breaks do not split it into several.
    EXPECT_EQ(record.value(QStringLiteral("items")).toStringList(), QStringList{text});
    EXPECT_EQ(record.value(QStringLiteral("variables")).toMap().value(QStringLiteral("dragged_type")).toString(),
              QStringLiteral("text"));
}

TEST_F(EventsHandlerTest, ATileWhoseFolderOrApplicationIsMissingShowsItsQuestionMarkAndRunsNothing)
{
    const QString projects = folder(QStringLiteral("Projects"));
    const QString editor = desktopFile(QStringLiteral("Editor.desktop"));
    const QString dropped = file(QStringLiteral("dropped.txt"));
    const GridActionPtr folderTile =
        recordingTile(QStringLiteral("Folder Action"), {{QStringLiteral("path"), projects}});
    const GridActionPtr applicationTemplate = GridAction::initWithPath(editor);
    ASSERT_TRUE(applicationTemplate && applicationTemplate->createWithReload(false));
    // The object built from the path serves to create the tile. The test goes on with the stored
    // tile, fetched by its type.
    const GridActionPtr applicationTile =
        GridDatabase::sharedGridDatabase().getGridActionWithType(QStringLiteral("Open Application"));
    ASSERT_TRUE(applicationTile);
    EXPECT_EQ(applicationTile->category(), FolderOrAppCategoryId);
    // Both targets are deleted after the tiles were stored, so the tiles were valid when they were
    // made and lost their targets later.
    ASSERT_TRUE(QDir(projects).removeRecursively());
    ASSERT_TRUE(QFile::remove(editor));
    // A tile on a network volume that is not mounted is offered the drop and the click.
    const GridActionPtr networkTile = tile(QStringLiteral("Folder Action"), folderTile->aId(),
                                           {{QStringLiteral("path"), projects},
                                            {QStringLiteral("network_volume"), 1},
                                            {QStringLiteral("out"), outPath(QStringLiteral("Folder Action"))}});
    const PasteboardData files = PasteboardData::withFiles({dropped});

    for (const GridActionPtr& gridAction : {folderTile, applicationTile}) {
        EXPECT_FALSE(m_handler.canHandleDragForAction(gridAction, files)) << gridAction->type().toStdString();
        EXPECT_FALSE(m_handler.canHandleClickForAction(gridAction)) << gridAction->type().toStdString();
        // The direct call skips the questions above, so creating a task has to check the path by
        // itself. This first refusal is enough to set the question mark, which is checked before
        // the click is tried.
        EXPECT_FALSE(m_handler.createTaskForAction(gridAction, QStringList{dropped}, QStringLiteral("dragged")));
        EXPECT_TRUE(gridAction->showQuestionMark()) << gridAction->type().toStdString();
        EXPECT_FALSE(m_handler.createTaskForAction(gridAction, std::nullopt, QStringLiteral("clicked")));
    }
    EXPECT_TRUE(m_handler.canHandleClickForAction(networkTile));
    EXPECT_TRUE(m_handler.canHandleDragForAction(networkTile, files));
    // Set before two runs that are accepted but then refused for the missing folder. The
    // successful click at the end shows that the key was not kept.
    m_handler.setKeyModifier(QStringLiteral("Option"));
    m_handler.performActionClick(networkTile);
    m_handler.performActionDrag(networkTile, files);
    EXPECT_TRUE(networkTile->showQuestionMark());

    // Nothing ran, and the grid stays open.
    EXPECT_TRUE(m_calls.isEmpty());
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
    EXPECT_FALSE(QFile::exists(outPath(QStringLiteral("Folder Action"))));

    // The folder is back: the click runs, the question mark goes, and the key held before counts no more.
    ASSERT_TRUE(QDir().mkpath(projects));
    m_handler.performActionClick(folderTile);
    const QVariantMap record = nextRecord(QStringLiteral("Folder Action"));
    EXPECT_EQ(record.value(QStringLiteral("event")).toString(), QStringLiteral("clicked"));
    EXPECT_FALSE(record.value(QStringLiteral("variables")).toMap().contains(QStringLiteral("KEY_MODIFIERS")));
    // The loop above left this tile with its question mark on, so finding it off shows that a
    // successful run clears it.
    EXPECT_FALSE(folderTile->showQuestionMark());
}

TEST_F(EventsHandlerTest, ADragWithoutItemsRunsNothing)
{
    const GridActionPtr filesTile = recordingTile(QStringLiteral("Files Action"));

    // An empty list and no list at all are treated alike for a drag: no task. A click, in
    // contrast, normally comes without items.
    EXPECT_FALSE(m_handler.createTaskForAction(filesTile, QStringList{}, QStringLiteral("dragged")));
    EXPECT_FALSE(m_handler.createTaskForAction(filesTile, std::nullopt, QStringLiteral("dragged")));
    // Web addresses are no files: the drop finds nothing to hand over.
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/a"))});
    // The image type is present but holds no bytes, so unlike the drag from webImageDrag there is
    // nothing to write to a file.
    mime.setData(QStringLiteral("image/png"), QByteArray());
    m_handler.performActionDrag(filesTile, PasteboardData::fromMimeData(&mime));

    // Three attempts were made, and exactly two of them may leave this line in the log.
    EXPECT_EQ(m_log.count(QStringLiteral("Error in createTaskForAction: Pasteboard items could not be found")), 2);
    // An empty list means that the grid was not closed either, so a drop that leads to nothing
    // leaves it open.
    EXPECT_TRUE(m_calls.isEmpty());
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
}
