/*
 * Drives the shared Develop Action window through its own widgets and then checks what
 * createAction left behind. A successful create leaves a script or bundle in the user actions
 * folder, a tile in the grid database and a path handed to the text editor; a refused one leaves
 * an alert and an open window. SetUp points the desktop settings into the test's HOME and puts a
 * small shell script there as the editor, so that opened files can be read back from a log.
 * Several tests go on to run the created tile as a task, which shows that the generated script
 * works and not just that its text matches.
 */
#include "../tasks/TaskTestSupport.h"

#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "DevelopActionController.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "Icons.h"
#include "Task.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

namespace {
const QString DescriptionPlaceholder = QStringLiteral("Describes what your action will do.");

// Cuts the script at its first blank line. The + 1 keeps the newline that ends the last header
// line: in "# A\n\nx" the blank line is found at 3, so four characters, "# A\n", come back.
// Without a blank line indexOf gives -1 and the result is empty, which fails any comparison with a
// real header.
QString headerOf(const QString& script)
{
    return script.left(script.indexOf(QStringLiteral("\n\n")) + 1);
}
} // namespace

// The Develop Action window over the real templates and runner of the build's resources, a fresh grid
// database, and a desktop text editor that notes the files it was asked to open.
class DevelopActionTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the paths below are all built on the HOME that is
        // read after it.
        TaskEngineTest::SetUp();
        // The icon store of an earlier test points into that test's HOME.
        Icons::resetSharedIcons();
        const QString home = TestEnvironment::home();
        // Kept so that TearDown can put back the values replaced just below; the environment
        // belongs to the whole process and would otherwise carry over into later tests.
        m_savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_CONFIG_DIRS", (home + QStringLiteral("/etc/xdg")).toUtf8());
        qputenv("XDG_DATA_DIRS", (home + QStringLiteral("/usr/share")).toUtf8());
        m_editor = home + QStringLiteral("/bin/editor");
        // The script appends each argument on a line of its own to a file named after itself, so
        // opening /a/B.quorvane adds that path to bin/editor.txt. editedFiles() reads the same
        // file.
        ASSERT_TRUE(writeText(m_editor, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.txt\"\n")));
        // The script is started as a program, so it needs the execute bit, and the read bit for
        // the shell that interprets it.
        QFile::setPermissions(m_editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // arg() replaces only %1, since a place marker needs a digit after the percent sign. The
        // %F stays in the entry, where the desktop launcher puts the files to open.
        ASSERT_TRUE(
            writeText(home + QStringLiteral("/.local/share/applications/editor.desktop"),
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=Editor\nExec=%1 %F\n").arg(m_editor)));
        // Names the entry above, by its file name, as the default program for plain text. The two
        // have to agree, or the opened scripts would not reach the logging editor.
        ASSERT_TRUE(writeText(home + QStringLiteral("/.config/mimeapps.list"),
                              QStringLiteral("[Default Applications]\ntext/plain=editor.desktop\n")));
        QDir().mkpath(DirectoryLocations::userActionsDirectory());
    }
    void TearDown() override
    {
        // Tests of refused or failed creates end with the window still open. The controller is
        // shared, so the next test would meet that window if it were not closed here.
        develop().window()->close();
        qputenv("XDG_CONFIG_DIRS", m_savedConfigDirs);
        qputenv("XDG_DATA_DIRS", m_savedDataDirs);
        TaskEngineTest::TearDown();
        // Dropped again once the test's HOME is done with, so that code running after this fixture
        // doesn't get a store that points into it.
        Icons::resetSharedIcons();
    }

    static DevelopActionController& develop() { return DevelopActionController::sharedDevelopActionController(); }
    // The parser caches the actions it has read. Clearing that first lets a script that was
    // installed a moment ago be found.
    static ActionFilePtr action(const QString& name)
    {
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        return ActionFileParser::sharedActionFileParser().getActionWithType(name);
    }
    // Folders are listed too, so a bundle counts as one entry. QDir sorts by name unless told
    // otherwise, so two listings of the same content compare equal; names with a leading dot are
    // not listed.
    static QStringList userActionFiles()
    {
        return QDir(DirectoryLocations::userActionsDirectory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }
    // Reads the ids in position order and then loads each tile afresh from the database. Callers
    // rely on the order: first() is the tile with the lowest position and last() the one with the
    // highest.
    static QList<GridActionPtr> tiles()
    {
        QList<GridActionPtr> found;
        const auto rows = GridDatabase::sharedGridDatabase().runQuery(
            QStringLiteral("SELECT id FROM actions WHERE category_id = 2 ORDER BY position"), {});
        for (const QVariantMap& row : rows)
            found << GridDatabase::sharedGridDatabase().getGridActionWithId(
                row.value(QStringLiteral("id")).toLongLong());
        return found;
    }
    // A new action from a template, named and in the language given, created with the other fields
    // left as the window set them.
    void createNew(const QString& name, const QString& language, bool comments, const std::function<void()>& fill = {})
    {
        // The language and the comments choice reach the window through the user defaults and not
        // through its widgets, so both have to be set before the window is opened.
        UserDefaults::standard().setObject(language, DevelopActionController::DevelopPreferredLanguageKey);
        UserDefaults::standard().setBool(comments, DevelopActionController::IncludeDevelopCommentsKey);
        develop().developActionWithName(QStringLiteral("Custom Action"));
        develop().actionName()->setText(name);
        // Runs after the name is set and right before the create, so a test can change any field
        // and have the last word.
        if (fill)
            fill();
        develop().createAction();
    }
    QStringList editedFiles() const
    {
        QStringList lines;
        // The editor runs as a process of its own and may write its log after createAction has
        // returned, hence the wait. It ends at the first line found; if none turns up in time the
        // list is empty and the caller's comparison fails.
        TestEnvironment::waitUntil(
            [&] {
                lines = readText(m_editor + QStringLiteral(".txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                return !lines.isEmpty();
            },
            10000);
        return lines;
    }
    // The path may lead into a bundle, as in "Shout.qvbundle/action.py".
    QString userAction(const QString& relative) const
    {
        return readText(DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + relative);
    }

    QString m_editor;
    QByteArray m_savedConfigDirs;
    QByteArray m_savedDataDirs;
};

TEST_F(DevelopActionTest, RefusedCreatesAlertAndLeaveTheWindowOpenWithNothingInstalled)
{
    // File name and Name field differ on purpose. The case that types "Tool" can then clash only
    // with the file, as the action itself is called "Renamed Tool".
    writeText(DirectoryLocations::userActionsDirectory() + QStringLiteral("/Tool.quorvane"),
              QStringLiteral("# Quorvane Action Info\n# Name: Renamed Tool\n# Description: d\n# Creator: c\n"
                             "# URL: u\n\ndef clicked\nend\n"));
    installRubyAction(QStringLiteral("Existing"), QStringLiteral("def clicked\nend\n"));
    // Taken after both installs, so that any later difference comes from a create that should have
    // been refused.
    const QStringList before = userActionFiles();
    UserDefaults::standard().setObject(QStringLiteral("Ruby"), DevelopActionController::DevelopPreferredLanguageKey);
    const QString unique = QStringLiteral("An action already exists with the same name. Action names must be unique.");
    const QString badName = QStringLiteral("The action's name can't be used.");
    // The window is opened with `suggested`, then `typed` goes into the name field and `change`
    // runs last. An empty `typed` leaves the suggested name to count.
    struct Case {
        const char* what;
        QString suggested;
        QString typed;
        std::function<void()> change;
        QString expectedTitle;
    };
    // Names are judged after trimming: "  Existing " clashes with Existing, and " . " is refused
    // like the folder it names. Blanks alone are a bad name and don't fall back to the suggestion,
    // which only an empty field does. Index -1 in the last case leaves the language box with no
    // selection, so there is no template to look for.
    const std::vector<Case> cases = {
        {"no event", QStringLiteral("S"), QStringLiteral("A"),
         [] {
             develop().supportsDrags()->setChecked(false);
             develop().supportsClicks()->setChecked(false);
         },
         QStringLiteral("Action must handle at least one event.")},
        {"drags without a kind", QStringLiteral("S"), QStringLiteral("A"),
         [] {
             // With clicks off, drags are the only event left, and then at least one kind of drag
             // is required. While clicks are on, no kind is needed, as the copy test further down
             // shows.
             develop().supportsClicks()->setChecked(false);
             develop().supportsFiles()->setChecked(false);
         },
         QStringLiteral("Action must handle at least one dragging type.")},
        {"an action's name", QStringLiteral("S"), QStringLiteral("Existing"), {}, unique},
        {"the same name trimmed", QStringLiteral("S"), QStringLiteral("  Existing "), {}, unique},
        {"a suggested name taken", QStringLiteral("Existing"), QString(), {}, unique},
        {"another action's file name", QStringLiteral("S"), QStringLiteral("Tool"), {}, unique},
        {"blanks only", QStringLiteral("S"), QStringLiteral("   "), {}, badName},
        {"colon and blank", QStringLiteral("S"), QStringLiteral("Re: Mail"), {}, badName},
        {"slash", QStringLiteral("S"), QStringLiteral("A/B"), {}, badName},
        {"the parent folder", QStringLiteral("S"), QStringLiteral(".."), {}, badName},
        {"this folder", QStringLiteral("S"), QStringLiteral(" . "), {}, badName},
        {"a tab", QStringLiteral("S"), QStringLiteral("A\tB"), {}, badName},
        {"a line separator", QStringLiteral("S"), QStringLiteral("A") + QChar(QChar::LineSeparator) + 'B', {}, badName},
        {"a suggested name with a slash", QStringLiteral("X/Y"), QString(), {}, badName},
        {"a language without template", QStringLiteral("S"), QStringLiteral("A"),
         [] { develop().language()->setCurrentIndex(-1); }, QStringLiteral("Could not find action template.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Alerts pile up over the loop, so each case is measured against the count before it:
        // exactly one more has to appear.
        const size_t shown = TestEnvironment::alerts().size();
        develop().developActionWithName(c.suggested);
        develop().actionName()->setText(c.typed);
        if (c.change)
            c.change();
        develop().createAction();
        // Stops the test on a mismatch, since back() below needs at least one alert and would
        // otherwise look at one from an earlier case.
        ASSERT_EQ(TestEnvironment::alerts().size(), shown + 1);
        const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().back();
        EXPECT_EQ(alert.title, c.expectedTitle);
        EXPECT_EQ(alert.style, Alert::Style::Critical);
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(develop().window()->isVisible());
        EXPECT_EQ(userActionFiles(), before);
    }
    // Asks the name check directly, without the window. A line break is refused, and so is a colon
    // followed by a blank even among harmless characters; full stops, single blanks and
    // parentheses are accepted.
    EXPECT_TRUE(DevelopActionController::nameProblem(QStringLiteral("A\nB")).size() > 0);
    EXPECT_TRUE(DevelopActionController::nameProblem(QStringLiteral("A.B: fine? no")).size() > 0);
    EXPECT_TRUE(DevelopActionController::nameProblem(QStringLiteral("Resize 2.0 (fast)")).isEmpty());
    // Installing a script adds no tile, so even one tile here would come from a refused create.
    EXPECT_TRUE(tiles().isEmpty());
}

// The name is kept as typed in the header and in the tile; only the file name is adapted.
// "Upload..." keeps its three stops and gains the one of the extension, "..hidden" loses its
// leading stops, which would have made a hidden file, and the backslash of "A\B" turns into a
// hyphen.
TEST_F(DevelopActionTest, NamesWithFullStopsOrABackslashAreActionsOfTheirOwn)
{
    // Name, and the file it gets in the actions folder.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Upload..."), QStringLiteral("Upload....quorvane")},
        {QStringLiteral("Pics 2..3"), QStringLiteral("Pics 2..3.quorvane")},
        {QStringLiteral("..hidden"), QStringLiteral("hidden.quorvane")},
        {QStringLiteral("A\\B"), QStringLiteral("A-B.quorvane")},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name.toStdString());
        createNew(name, QStringLiteral("Ruby"), false);
        EXPECT_TRUE(TestEnvironment::alerts().empty());
        EXPECT_FALSE(develop().window()->isVisible());
        // The newline at the end makes the whole name match, so that a name with something added
        // behind it would not pass.
        EXPECT_TRUE(headerOf(userAction(file)).contains(QStringLiteral("# Name: ") + name + QLatin1Char('\n')));
        EXPECT_TRUE(GridDatabase::sharedGridDatabase().getGridActionWithType(name));
    }
}

TEST_F(DevelopActionTest, ANewRubyActionGetsItsHeaderATileAndTheEditorAndRunsUnderTheRunner)
{
    createNew(QStringLiteral("Resize"), QStringLiteral("Ruby"), true, [] {
        // The header holds one field per line, so the line break has to be stored as a backslash
        // and an n. The expected header below shows it that way.
        develop().actionDescription()->setPlainText(QStringLiteral("First line\nSecond line"));
        develop().actionCreator()->setText(QStringLiteral("Ann"));
        develop().actionURL()->setText(QStringLiteral("https://ann.example"));
        develop().supportsText()->setChecked(true);
    });
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    EXPECT_FALSE(develop().window()->isVisible());
    const QString script = userAction(QStringLiteral("Resize.quorvane"));
    // The whole header is compared, which fixes the order of the fields as well as their values.
    // Only text was ticked above, so Files and both events come from the window's own settings for
    // a new action.
    EXPECT_EQ(headerOf(script), QStringLiteral("# Quorvane Action Info\n"
                                               "# Name: Resize\n"
                                               "# Description: First line\\nSecond line\n"
                                               "# Handles: Files, Text\n"
                                               "# Creator: Ann\n"
                                               "# URL: https://ann.example\n"
                                               "# Events: Clicked, Dragged\n"
                                               "# SkipConfig: No\n"
                                               "# RunsSandboxed: Yes\n"
                                               "# Version: 1.0\n"
                                               "# MinQuorvaneVersion: 3.0\n"));
    // The comments stay.
    EXPECT_TRUE(script.contains(QStringLiteral("\n# This script runs inside")));
    EXPECT_EQ(UserDefaults::standard().stringForKey(DevelopActionController::DevelopPreferredLanguageKey),
              QStringLiteral("Ruby"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(DevelopActionController::IncludeDevelopCommentsKey));

    const QList<GridActionPtr> added = tiles();
    // Has to hold before first() is used, which needs a tile in the list.
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->type(), QStringLiteral("Resize"));
    EXPECT_EQ(editedFiles(),
              QStringList{DirectoryLocations::userActionsDirectory() + QStringLiteral("/Resize.quorvane")});

    // The two-line description comes back as two lines in a copy.
    develop().developActionByCopyingAction(action(QStringLiteral("Resize")));
    EXPECT_EQ(develop().actionDescription()->toPlainText(), QStringLiteral("First line\nSecond line"));
    EXPECT_EQ(develop().actionName()->text(), QStringLiteral("Resize Copy"));
    EXPECT_EQ(develop().language()->currentText(), QStringLiteral("Ruby"));
    // A copy takes its language and its script from the source, so neither choice is open.
    EXPECT_FALSE(develop().language()->isEnabled());
    EXPECT_FALSE(develop().includeComments()->isEnabled());
    // Closes the copy without creating it, so the runs below deal only with the tile made first.
    develop().cancel();

    // Drags two pieces of text onto the tile. The message has to contain "two", so the script must
    // have got as far as the second item.
    const QVariantMap dragged = runToCompletion(
        makeTask(added.first(), QStringLiteral("dragged"), {QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(dragged.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
    EXPECT_TRUE(dragged.value(QStringLiteral("lastMessage")).toString().contains(QStringLiteral("two")));
    const QVariantMap clicked = runToCompletion(makeTask(added.first(), QStringLiteral("clicked")));
    EXPECT_EQ(clicked.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
}

TEST_F(DevelopActionTest, CommentsOffGivesEachTemplatesScriptAndBothRunUnderTheRunner)
{
    struct Case {
        QString language;
        QString name;
        QString installed;
        QString golden;
    };
    // The two templates install differently: Ruby gives a single .quorvane file, Python a
    // .qvbundle folder with the script inside. `golden` is the text expected in the installed
    // file, header included where the file has one.
    const std::vector<Case> cases = {
        {QStringLiteral("Ruby"), QStringLiteral("Tidy"), QStringLiteral("Tidy.quorvane"),
         QStringLiteral("develop/ruby-without-comments.quorvane")},
        {QStringLiteral("Python"), QStringLiteral("Shout"), QStringLiteral("Shout.qvbundle/action.py"),
         QStringLiteral("develop/python-without-comments.py")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        createNew(c.name, c.language, false);
        ASSERT_TRUE(TestEnvironment::alerts().empty());
        // Compares the complete file, so any change to a template needs the same change in its
        // fixture.
        EXPECT_EQ(userAction(c.installed), readText(TestEnvironment::fixturesPath() + QLatin1Char('/') + c.golden));
        EXPECT_FALSE(UserDefaults::standard().boolForKey(DevelopActionController::IncludeDevelopCommentsKey));

        const GridActionPtr tile = GridDatabase::sharedGridDatabase().getGridActionWithType(c.name);
        ASSERT_TRUE(tile);
        const QVariantMap finished = runToCompletion(
            makeTask(tile, QStringLiteral("dragged"), {QStringLiteral("alpha"), QStringLiteral("beta")}));
        EXPECT_EQ(finished.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
        EXPECT_TRUE(finished.value(QStringLiteral("lastMessage")).toString().contains(QStringLiteral("beta")));
    }
}

TEST_F(DevelopActionTest, ACopyKeepsTheSourcesFieldsAndEventWordsAndWritesNoHandles)
{
    // The event word authorize has no check box in the window, and several of the other fields
    // have no widget used here. They have to come through the copy all the same.
    installRubyAction(QStringLiteral("Authorizer"), QStringLiteral("def clicked\nend\n"),
                      QStringLiteral("# SkipValidation: Yes\n# UseSelectedItemNameAndIcon: Yes\n# LoginTitle: Account\n"
                                     "# IconURL: https://bob.example/icon.png\n# DefaultPort: 2121\n"
                                     "# Events: Clicked, Dragged, authorize\n# KeyModifiers: Option, Shift\n"
                                     "# SkipConfig: Yes\n# Version: 2.1\n# MinQuorvaneVersion: 3.1\n"
                                     "# RubyPath: /usr/bin/ruby\n# UniqueID: 42"));
    develop().developActionByCopyingAction(action(QStringLiteral("Authorizer")));
    EXPECT_TRUE(develop().supportsDrags()->isChecked());
    EXPECT_TRUE(develop().supportsClicks()->isChecked());
    EXPECT_TRUE(develop().supportsFiles()->isChecked());
    EXPECT_TRUE(develop().supportsText()->isChecked());
    // With clicks taken, no drag kind at all is allowed, and no Handles line is written.
    develop().supportsFiles()->setChecked(false);
    develop().supportsText()->setChecked(false);
    develop().createAction();
    ASSERT_TRUE(TestEnvironment::alerts().empty());
    // Most fields are carried over as they stand, including authorize, and the versions stay 2.1
    // and 3.1 where a new action gets 1.0 and 3.0. Two lines differ by design: the name gets "
    // Copy", and UniqueID is left out, so the copy doesn't share the identity of its source.
    EXPECT_EQ(headerOf(userAction(QStringLiteral("Authorizer Copy.quorvane"))),
              QStringLiteral("# Quorvane Action Info\n"
                             "# Name: Authorizer Copy\n"
                             "# Description: A test action.\n"
                             "# Creator: Quorvane tests\n"
                             "# URL: https://example.invalid/tests\n"
                             "# SkipValidation: Yes\n"
                             "# UseSelectedItemNameAndIcon: Yes\n"
                             "# LoginTitle: Account\n"
                             "# IconURL: https://bob.example/icon.png\n"
                             "# DefaultPort: 2121\n"
                             "# Events: Clicked, Dragged, authorize\n"
                             "# KeyModifiers: Option, Shift\n"
                             "# SkipConfig: Yes\n"
                             "# RunsSandboxed: Yes\n"
                             "# Version: 2.1\n"
                             "# MinQuorvaneVersion: 3.1\n"
                             "# RubyPath: /usr/bin/ruby\n"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(DevelopActionController::IncludeDevelopCommentsKey));
}

TEST_F(DevelopActionTest, ACopyOfATileKeepsItsValuesAndIconAndComesLastInTheActions)
{
    installPythonAction(QStringLiteral("Uploader"), QStringLiteral("def clicked():\n    pass\n"));
    // Takes a place in the category before the tile to be copied, so that "comes last" can be told
    // apart from "comes right after the first".
    addGridAction(QStringLiteral("Other"));
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    GridAction stored;
    stored.setName(QStringLiteral("My Uploads"));
    stored.setType(QStringLiteral("Uploader"));
    stored.setCategory(ActionsCategoryId);
    stored.setPosition(1);
    stored.setExtraVariables({{QStringLiteral("path"), QStringLiteral("/srv/up")}});
    stored.setIcon(red);
    ASSERT_TRUE(stored.createWithReload(false));
    // Reads the tile back from the database, so the copy starts from what was really stored, icon
    // included.
    const GridActionPtr tile = GridDatabase::sharedGridDatabase().getGridActionWithType(QStringLiteral("Uploader"));
    ASSERT_EQ(tile->icon().pixelColor(16, 16), QColor(Qt::red));
    // Worked out before the copy exists, so the expected key can't be affected by the new tile.
    const QString key = GridAction::defaultServicesKeyForName(QStringLiteral("Uploader Copy"));
    develop().developActionByCopyingAction(action(QStringLiteral("Uploader")), tile);
    EXPECT_EQ(develop().language()->currentText(), QStringLiteral("Python"));
    develop().createAction();
    ASSERT_TRUE(TestEnvironment::alerts().empty());
    EXPECT_TRUE(QFile::exists(DirectoryLocations::userActionsDirectory() +
                              QStringLiteral("/Uploader Copy.qvbundle/action.py")));
    const QList<GridActionPtr> all = tiles();
    ASSERT_EQ(all.size(), 3);
    const GridActionPtr copy = all.last();
    EXPECT_EQ(copy->name(), QStringLiteral("Uploader Copy"));
    EXPECT_EQ(copy->type(), QStringLiteral("Uploader Copy"));
    // The copied tile sits at position 1 and is the last one, so the copy gets 2.
    EXPECT_EQ(copy->position(), 2);
    EXPECT_NE(copy->aId(), tile->aId());
    EXPECT_EQ(copy->extraVariables().value(QStringLiteral("path")).toString(), QStringLiteral("/srv/up"));
    EXPECT_EQ(copy->icon().pixelColor(16, 16), QColor(Qt::red));
    EXPECT_EQ(copy->servicesKey(), key);
    // For a bundle the editor gets the script inside it and not the folder.
    EXPECT_EQ(editedFiles(), QStringList{DirectoryLocations::userActionsDirectory() +
                                         QStringLiteral("/Uploader Copy.qvbundle/action.py")});
}

TEST_F(DevelopActionTest, AnInstallThatFailsAddsNothingAndKeepsTheWindow)
{
    // No real version reaches 99.0, and a copy keeps this field, so installing the copy has to be
    // refused too.
    installRubyAction(QStringLiteral("Future"), QStringLiteral("def clicked\nend\n"),
                      QStringLiteral("# MinQuorvaneVersion: 99.0"));
    const GridActionPtr tile = addGridAction(QStringLiteral("Future"));
    develop().developActionByCopyingAction(action(QStringLiteral("Future")), tile);
    develop().createAction();
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().front().title,
              QStringLiteral("Future action requires a newer version of Quorvane"));
    EXPECT_TRUE(develop().window()->isVisible());
    // The one tile is the source's own, added above; the failed install must not leave a second.
    EXPECT_EQ(tiles().size(), 1);
    EXPECT_FALSE(QFile::exists(DirectoryLocations::userActionsDirectory() + QStringLiteral("/Future Copy.quorvane")));
}
