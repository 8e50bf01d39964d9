/*
 * Checks what an action reports about itself: events, drag kinds, modifier keys, equality, paths
 * and icons, then the option panel found through its options nib, the metadata alert and the
 * opening of a script in a text editor. Actions are parsed from header text or built by setters,
 * so no folder scan is involved. Hooks, the panel registry and the process environment outlive a
 * single test, which is why there is clean-up code after their use. Alerts and log lines are read
 * from recorded lists instead of a screen.
 */
#include "ActionFile.h"
#include "ActionHeaderParser.h"
#include "ActionLibraryHooks.h"
#include "OptionPanelRegistry.h"
#include "TestEnvironment.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

namespace {

// Puts the marker line in front, so a test row needs nothing but the fields it is about.
ActionFilePtr header(const QByteArray& fields)
{
    return ActionHeaderParser::parseData("# Quorvane Action Info\n" + fields, false);
}

TEST(ActionFile, EventQueries)
{
    // A missing Events field means clicked and dragged, while a field that is present but empty
    // means no events at all. TestConnection and Authorize have to be named, and the case of a
    // name does not matter.
    const struct {
        const char* fields;
        bool clicked, dragged, testConnection, authorize;
    } cases[] = {
        {"", true, true, false, false},
        {"# Events: Clicked\n", true, false, false, false},
        {"# Events: DRAGGED\n", false, true, false, false},
        {"# Events: clicked, TestConnection, Authorize\n", true, false, true, true},
        {"# Events: \n", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const ActionFilePtr a = header(c.fields);
        EXPECT_EQ(a->handlesClicked(), c.clicked);
        EXPECT_EQ(a->handlesDragged(), c.dragged);
        EXPECT_EQ(a->handlesTestConnection(), c.testConnection);
        EXPECT_EQ(a->handlesAuthorize(), c.authorize);
    }
}

TEST(ActionFile, DragKindQueries)
{
    // Handles counts just when the action takes drags: "Files" with Events "Clicked" gives
    // "Clicks" and no drag kind. With both kinds the string is "Files & Text" even though the
    // header names Text first.
    const struct {
        const char* fields;
        const char* handlesString;
        bool files, text;
    } cases[] = {
        {"", "Clicks", false, false},
        {"# Handles: Files\n", "Files", true, false},
        {"# Handles: Text\n", "Text", false, true},
        {"# Handles: Text, Files\n", "Files & Text", true, true},
        {"# Handles: Files\n# Events: Clicked\n", "Clicks", false, false},
        {"# Handles: Files\n# Events: Clicked, Dragged\n", "Files", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const ActionFilePtr a = header(c.fields);
        EXPECT_EQ(a->handlesString(), QString::fromLatin1(c.handlesString));
        EXPECT_EQ(a->handlesFilesDragType(), c.files);
        EXPECT_EQ(a->handlesTextDragType(), c.text);
    }
}

TEST(ActionFile, MissingHandlesAnswersAFreshNoDragSetEachTime)
{
    ActionFile a;
    // handles() falls back to the no-drag set without storing it. The insert changes the caller's
    // copy, so the second call still answers the default and storedHandles() stays empty.
    QSet<QString> first = a.handles();
    EXPECT_EQ(first, QSet<QString>{QVNoDragType});
    first.insert(QVFilesDragType);
    EXPECT_EQ(a.handles(), QSet<QString>{QVNoDragType});
    EXPECT_TRUE(a.storedHandles().isEmpty());
}

TEST(ActionFile, ModifierKeysNeedTheFieldAndIgnoreCase)
{
    ActionFile none;
    EXPECT_FALSE(none.optionKeyModifierEnabled());
    EXPECT_FALSE(none.shiftKeyModifierEnabled());

    ActionFile a;
    // Split at commas and trimmed of spaces and tabs, this gives three entries that keep their
    // spelling. "SHIFT" still enables shift because the query ignores case, but "cmd" is not
    // accepted for command.
    a.setKeyModifiers(u"Option,  SHIFT ,\tcmd");
    EXPECT_EQ(a.enabledKeyModifiers(),
              (QStringList{QStringLiteral("Option"), QStringLiteral("SHIFT"), QStringLiteral("cmd")}));
    EXPECT_TRUE(a.optionKeyModifierEnabled());
    EXPECT_TRUE(a.shiftKeyModifierEnabled());
    EXPECT_FALSE(a.commandKeyModifierEnabled());
    EXPECT_FALSE(a.controlKeyModifierEnabled());
}

TEST(ActionFile, EqualityFollowsTheTaskPath)
{
    ActionFile a, b, sharing1, sharing2;
    a.setTaskPath(QStringLiteral("/x/A.quorvane"));
    b.setTaskPath(QStringLiteral("/x/A.quorvane"));
    EXPECT_TRUE(a.isEqual(b));
    b.setTaskPath(QStringLiteral("/x/B.quorvane"));
    EXPECT_FALSE(a.isEqual(b));
    sharing1.setIsSharingService(true);
    EXPECT_FALSE(sharing1.isEqual(sharing2));
    // A sharing action here has no task path and is not equal even to itself, so isEqual() cannot
    // be used to find one.
    EXPECT_FALSE(sharing1.isEqual(sharing1));
}

TEST(ActionFile, ScriptPath)
{
    ActionFile single, ruby, python;
    single.setTaskPath(QStringLiteral("/a/S.quorvane"));
    ruby.setTaskPath(QStringLiteral("/a/R.qvbundle"));
    ruby.setIsBundle(true);
    python.setTaskPath(QStringLiteral("/a/P.qvbundle"));
    python.setIsBundle(true);
    python.setIsPythonAction(true);
    // A single file is its own script; a bundle appends action.rb unless it is marked as Python.
    EXPECT_EQ(single.scriptPath(), QStringLiteral("/a/S.quorvane"));
    EXPECT_EQ(ruby.scriptPath(), QStringLiteral("/a/R.qvbundle/action.rb"));
    EXPECT_EQ(python.scriptPath(), QStringLiteral("/a/P.qvbundle/action.py"));
}

TEST(ActionFile, IconFallsBackToTheBundleImage)
{
    const QImage fallback = ActionFile::defaultIcon();
    // Stops here when the image is missing: two null images compare equal, and the fallback checks
    // below would pass without testing anything.
    ASSERT_FALSE(fallback.isNull()) << "the program's bundle image is missing from the resources";

    const QString fixture = TestEnvironment::fixturesPath() + QStringLiteral("/actions/runnable/Marker Text.qvbundle");
    ActionFile withIcon;
    withIcon.setIsBundle(true);
    withIcon.setBundlePath(fixture);
    EXPECT_EQ(withIcon.icon(), QImage(fixture + QStringLiteral("/icon.png")));

    const QString broken = TestEnvironment::home() + QStringLiteral("/Broken.qvbundle");
    QDir().mkpath(broken);
    QFile png(broken + QStringLiteral("/icon.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    // Starts like a PNG but cannot be decoded, so the file exists and still yields no image. The
    // "P" ends the hex escape, as it is no hex digit.
    png.write("\x89PNG not really");
    png.close();
    ActionFile brokenIcon;
    brokenIcon.setIsBundle(true);
    brokenIcon.setBundlePath(broken);
    EXPECT_EQ(brokenIcon.icon(), fallback);

    ActionFile single;
    EXPECT_EQ(single.icon(), fallback);
}

TEST(ActionFile, SharingIconComesFromTheHookAsA512Square)
{
    auto& hooks = ActionLibraryHooks::shared();
    QString asked;
    hooks.sharingServiceIcon = [&](const QString& name) {
        asked = name;
        // Neither square nor large, so the 512 by 512 size found below must come from icon() and
        // not from the hook.
        QImage image(32, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    ActionFile sharing;
    sharing.setIsSharingService(true);
    sharing.setActionName(QStringLiteral("Email"));
    const QImage icon = sharing.icon();
    // The hook captures `asked` by reference and the hooks are shared, so it is removed before the
    // variable goes out of scope.
    hooks.sharingServiceIcon = {};
    EXPECT_EQ(asked, QStringLiteral("Email"));
    EXPECT_EQ(icon.size(), QSize(512, 512));
    EXPECT_EQ(ActionFile().icon(), ActionFile::defaultIcon());
}

// Registers two panels: TestLogin with keychain callbacks and a validator, TestChooser with
// nothing but its name, which shows the defaults. The registry is shared, so TearDown() takes both
// out again.
class OptionPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString& line) { logged << line; });
        OptionPanelDescription login;
        login.optionsNib = QStringLiteral("TestLogin");
        login.needsKeychainStorage = true;
        login.keychainServiceName = [](const QVariantMap&) { return QStringLiteral("Quorvane Login"); };
        login.keychainAccountName = [](const QVariantMap& v) { return v.value(QStringLiteral("username")).toString(); };
        login.keychainPasswordKey = [](const QVariantMap&) { return QStringLiteral("password"); };
        login.validateFields = [](const QVariantMap& v) {
            if (OptionPanelDescription::isBlank(v.value(QStringLiteral("username")))) {
                OptionPanelDescription::showValidationAlert(
                    QStringLiteral("You must enter a username for this action."));
                return false;
            }
            return true;
        };
        registry.registerPanel(login);
        OptionPanelDescription chooser;
        chooser.optionsNib = QStringLiteral("TestChooser");
        registry.registerPanel(chooser);
    }
    void TearDown() override
    {
        registry.unregisterPanel(QStringLiteral("TestLogin"));
        registry.unregisterPanel(QStringLiteral("TestChooser"));
    }
    ActionFilePtr action(const char* nib)
    {
        auto a = std::make_shared<ActionFile>();
        if (nib)
            a->setOptionsNib(QString::fromLatin1(nib));
        return a;
    }
    OptionPanelRegistry& registry = OptionPanelRegistry::shared();
    QStringList logged;
};

TEST_F(OptionPanelTest, PanelIsFoundByOptionsNib)
{
    // Having a nib name is not enough: a panel must be registered under it. An action without one
    // answers false to the keychain question too, so callers need not check first.
    EXPECT_FALSE(action(nullptr)->optionsNibExists());
    EXPECT_FALSE(action("Unknown")->optionsNibExists());
    EXPECT_TRUE(action("TestLogin")->optionsNibExists());
    EXPECT_TRUE(action("TestLogin")->optionsNibNeedsKeychain());
    EXPECT_FALSE(action("TestChooser")->optionsNibNeedsKeychain());
    EXPECT_FALSE(action(nullptr)->optionsNibNeedsKeychain());

    const auto panel = action("TestLogin")->optionPanel();
    ASSERT_TRUE(panel);
    const QVariantMap values{{QStringLiteral("username"), QStringLiteral("ann")}};
    EXPECT_EQ(panel->keychainAccountName(values), QStringLiteral("ann"));
    EXPECT_EQ(panel->keychainServiceName(values), QStringLiteral("Quorvane Login"));
}

TEST_F(OptionPanelTest, ValidationAlertNamesTheField)
{
    const auto panel = action("TestLogin")->optionPanel();
    EXPECT_FALSE(panel->validate({{QStringLiteral("username"), QStringLiteral("")}}));
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().front().title, QStringLiteral("You must enter a username for this action."));
    EXPECT_TRUE(TestEnvironment::alerts().front().text.isEmpty());
    EXPECT_TRUE(panel->validate({{QStringLiteral("username"), QStringLiteral("ann")}}));
    // Without a validator the panel accepts even an empty map.
    EXPECT_TRUE(action("TestChooser")->optionPanel()->validate({}));
}

TEST_F(OptionPanelTest, PanelWidgetNeedsItsFactory)
{
    // Three outcomes: an unregistered nib gives null in silence, a registered panel without a
    // factory gives null and a log line, and a factory supplies the object. The class name in the
    // log line is the nib plus "ViewController".
    EXPECT_EQ(action("Unknown")->newOptionsViewController(), nullptr);
    EXPECT_TRUE(logged.isEmpty());

    EXPECT_EQ(action("TestLogin")->newOptionsViewController(), nullptr);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Controller class named TestLoginViewController not found")});

    ActionFilePtr given;
    registry.registerWidgetFactory(QStringLiteral("TestLogin"), [&](const ActionFilePtr& a) {
        given = a;
        return new QObject;
    });
    const ActionFilePtr a = action("TestLogin");
    std::unique_ptr<QObject> widget(a->newOptionsViewController());
    EXPECT_TRUE(widget);
    EXPECT_EQ(given, a);
}

TEST(OptionPanelDescription, BlankValues)
{
    EXPECT_TRUE(OptionPanelDescription::isBlank(QVariant()));
    EXPECT_TRUE(OptionPanelDescription::isBlank(QString()));
    EXPECT_TRUE(OptionPanelDescription::isBlank(QStringLiteral("")));
    EXPECT_TRUE(OptionPanelDescription::isBlank(QVariantList()));
    EXPECT_TRUE(OptionPanelDescription::isBlank(QVariantMap()));
    // Blank means null or empty, not merely falsy: a space is text, and false is a real answer,
    // such as from an unticked check box.
    EXPECT_FALSE(OptionPanelDescription::isBlank(QStringLiteral(" ")));
    EXPECT_FALSE(OptionPanelDescription::isBlank(false));
    EXPECT_FALSE(OptionPanelDescription::isBlank(QVariantList{1}));
}

TEST(ActionFile, InvalidMetadataIsShownOnDemand)
{
    ActionFile a;
    // A new action counts as valid until the failure flag is set, and the check then stays silent.
    EXPECT_TRUE(a.checkValidMetadataAndDisplayErrors());
    EXPECT_TRUE(TestEnvironment::alerts().empty());

    a.setMetaValidationFailed(true);
    a.setMetaValidationErrors(QStringLiteral("-Name field is missing\n"));
    EXPECT_FALSE(a.checkValidMetadataAndDisplayErrors());
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().front().title, QStringLiteral("Invalid Action Meta Data"));
    EXPECT_EQ(TestEnvironment::alerts().front().text,
              QStringLiteral("This action contains invalid or missing meta data. The following problems were found:"
                             "\n\n-Name field is missing\n"));
}

void writeFile(const QString& path, const QByteArray& text, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
    // Empty permissions keep the defaults of a new file; the editor script passes its own because
    // it has to be executable.
    if (permissions)
        file.setPermissions(permissions);
}

// The desktop's text editor, a real program that notes what it was asked to open; the script's own
// type is claimed by the program itself, as its installed desktop file does.
TEST(ActionFile, EditingOpensTheScriptInTheTextEditorWithItsPathWhole)
{
    const QString home = TestEnvironment::home();
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_DIRS");
    const QByteArray savedData = qgetenv("XDG_DATA_DIRS");
    // By the XDG rules these name the system-wide settings and data folders. Pointing them into
    // the test home keeps the editors installed on the machine out of the lookup.
    qputenv("XDG_CONFIG_DIRS", (home + QStringLiteral("/etc/xdg")).toUtf8());
    qputenv("XDG_DATA_DIRS", (home + QStringLiteral("/usr/share")).toUtf8());
    const QString apps = home + QStringLiteral("/.local/share/applications");
    const QString editor = home + QStringLiteral("/bin/editor");
    // Appends each argument on a line of its own to "editor.txt" beside the script. A path split
    // at its spaces would therefore show up as several lines.
    writeFile(editor, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.txt\"; done\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(apps + QStringLiteral("/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor.toUtf8() + " %F\n");
    // The extra argument gives this entry away: if it were started, "--installs" would appear
    // among the noted lines.
    writeFile(apps + QStringLiteral("/quorvane.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=" + editor.toUtf8() + " --installs %F\n");
    const QString mimeapps = home + QStringLiteral("/.config/mimeapps.list");
    writeFile(mimeapps, "[Default Applications]\ntext/plain=editor.desktop\napplication/x-quorvane=quorvane.desktop\n");

    ActionFile single;
    // Quotes, spaces, a semicolon and a $(...) would be split or run if the path went through a
    // shell as plain text.
    const QString odd = home + QStringLiteral("/it's \"odd\"; rm -rf x $(echo).quorvane");
    single.setTaskPath(odd);
    single.editScript();
    ActionFile bundle;
    bundle.setTaskPath(home + QStringLiteral("/P.qvbundle"));
    bundle.setIsBundle(true);
    bundle.setIsPythonAction(true);
    bundle.editScript();
    const QStringList expected = {odd, home + QStringLiteral("/P.qvbundle/action.py")};
    QStringList lines;
    // The editors are separate processes, so the file is polled until both lines are in; while it
    // does not exist it counts as no lines.
    TestEnvironment::waitUntil(
        [&] {
            QFile file(editor + QStringLiteral(".txt"));
            lines = file.open(QIODevice::ReadOnly)
                        ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                        : QStringList();
            return lines.size() >= 2;
        },
        10000);
    // The two editors run independently and may write in either order, so both sides are sorted.
    lines.sort();
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(lines, sorted);
    EXPECT_TRUE(TestEnvironment::alerts().empty());

    // With no text editor, or only the program itself for text, the person is told and nothing opens.
    for (const QByteArray& list : {QByteArray("[Default Applications]\napplication/x-quorvane=quorvane.desktop\n"),
                                   QByteArray("[Default Applications]\ntext/plain=quorvane.desktop\n")}) {
        writeFile(mimeapps, list);
        const std::size_t before = TestEnvironment::alerts().size();
        single.editScript();
        // The alert is expected right after the call, with no wait, and its text must end with the
        // full path.
        ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
        EXPECT_EQ(TestEnvironment::alerts().back().title,
                  QStringLiteral("The script could not be opened for editing."));
        EXPECT_TRUE(TestEnvironment::alerts().back().text.endsWith(odd));
    }
    // A script opened once the editor is set again: any editor started by the refused calls, started
    // before it, has noted its file by the time this one shows.
    writeFile(mimeapps, "[Default Applications]\ntext/plain=editor.desktop\napplication/x-quorvane=quorvane.desktop\n");
    ActionFile marker;
    marker.setTaskPath(home + QStringLiteral("/marker.quorvane"));
    marker.editScript();
    QString noted;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            noted = QString::fromUtf8(TestEnvironment::readFile(editor + QStringLiteral(".txt")));
            return noted.contains(marker.scriptPath());
        },
        10000));
    // Without the marker's own line two newlines are left, from the first two scripts; a file
    // opened by a refused call would make it three or more.
    noted.remove(marker.scriptPath() + QLatin1Char('\n'));
    EXPECT_EQ(noted.count(QLatin1Char('\n')), 2) << "nothing else was opened";
    qputenv("XDG_CONFIG_DIRS", savedConfig);
    qputenv("XDG_DATA_DIRS", savedData);
}

} // namespace
