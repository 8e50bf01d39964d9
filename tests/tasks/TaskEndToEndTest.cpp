#include "BundleLocator.h"
#include "DirectoryLocations.h"
#include "FakeNotificationServer.h"
#include "GridDatabase.h"
#include "Keychain.h"
#include "OptionPanelRegistry.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "TaskOutputHandler.h"
#include "TaskRunner.h"
#include "TaskTestSupport.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

// Whole tasks through the real script runner, with real Ruby and Python actions, a notification
// server on the private bus and the real Secret Service for logins.
class TaskEndToEndTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        qputenv("QV_SCRATCH", m_scratch.toUtf8());
        ASSERT_TRUE(m_notifications.start());
        UserDefaults::standard().setBool(true, QStringLiteral("NotificationsEnabled"));
    }

    QJsonObject scratchJson(const QString& name) const
    {
        return QJsonDocument::fromJson(readText(m_scratch + QLatin1Char('/') + name).toUtf8()).object();
    }

    FakeNotificationServer m_notifications;
};

namespace {
// Actions that write what they were given into "given.json".
const char* kRubyReporter = R"(require 'json'

def report
  File.write(File.join(ENV['QV_SCRATCH'], 'given.json'), JSON.generate(
    'event' => event, 'items' => items, 'variables' => variables,
    'env' => %w[LC_ALL RUBYOPT NSUnbufferedIO PYTHON_PATH PYTHONDONTWRITEBYTECODE QUORVANE_BIN_DIR].to_h { |k| [k, ENV[k]] }))
end

def dragged
  report
end

def clicked
  report
end
)";

const char* kPythonReporter = R"(import json
import os


def report():
    names = ["LC_ALL", "RUBYOPT", "NSUnbufferedIO", "PYTHON_PATH", "PYTHONDONTWRITEBYTECODE", "QUORVANE_BIN_DIR"]
    with open(os.path.join(os.environ["QV_SCRATCH"], "given.json"), "w", encoding="utf-8") as f:
        json.dump({"event": event, "items": items, "variables": variables,
                   "env": {k: os.environ.get(k) for k in names}}, f)


def dragged():
    report()


def clicked():
    report()
)";

struct Language {
    const char* name;
    bool python;
};
const Language kLanguages[] = {{"Ruby", false}, {"Python", true}};
} // namespace

TEST_F(TaskEndToEndTest, DroppedTextAndOptionValuesReachTheScriptUnchanged)
{
    const QString text =
        QStringLiteral("He said \"hi\"\r\nVARIABLE: \"forged\" \"x\"\nITEMS: \"/etc/passwd\" ends in \\");
    const QString path = QStringLiteral("/tmp/a \"quoted\" folder\\");
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.name);
        const QString name = QStringLiteral("%1 Reporter").arg(QString::fromLatin1(language.name));
        if (language.python)
            installPythonAction(name, QString::fromLatin1(kPythonReporter));
        else
            installRubyAction(name, QString::fromLatin1(kRubyReporter));
        const GridActionPtr gridAction = addGridAction(
            name, {{QStringLiteral("path"), path}, {QStringLiteral("note"), QStringLiteral("two\nlines")}});
        ASSERT_TRUE(gridAction);
        const QVariantMap info = runToCompletion(makeTask(gridAction, QStringLiteral("dragged"), {text},
                                                          {{QStringLiteral("dragged_type"), QStringLiteral("text")}}));
        const QJsonObject given = scratchJson(QStringLiteral("given.json"));
        EXPECT_EQ(given.value(QStringLiteral("event")).toString(), QStringLiteral("dragged"));
        EXPECT_EQ(given.value(QStringLiteral("items")).toVariant().toStringList(), QStringList{text});
        const QJsonObject variables = given.value(QStringLiteral("variables")).toObject();
        EXPECT_EQ(variables.value(QStringLiteral("path")).toString(), path);
        EXPECT_EQ(variables.value(QStringLiteral("note")).toString(), QStringLiteral("two\nlines"));
        EXPECT_FALSE(variables.contains(QStringLiteral("forged")));
        EXPECT_EQ(variables.value(QStringLiteral("dragged_type")).toString(), QStringLiteral("text"));
        EXPECT_EQ(variables.value(QStringLiteral("app_version")).toString(), QStringLiteral(QV_VERSION));
        EXPECT_FALSE(variables.value(QStringLiteral("support_folder")).toString().isEmpty());
        // A run that reports no result still ends its row.
        EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
        EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), QStringLiteral("0"));
    }
}

TEST_F(TaskEndToEndTest, ScriptsGetTheirEnvironmentEntries)
{
    // Only what the program sets, not what its own environment happens to hold.
    qunsetenv("PYTHONDONTWRITEBYTECODE");
    qunsetenv("PYTHON_PATH");
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.name);
        const QString name = QStringLiteral("%1 Environment").arg(QString::fromLatin1(language.name));
        if (language.python)
            installPythonAction(name, QString::fromLatin1(kPythonReporter));
        else
            installRubyAction(name, QString::fromLatin1(kRubyReporter));
        runToCompletion(makeTask(addGridAction(name), QStringLiteral("clicked")));
        const QVariantMap env =
            scratchJson(QStringLiteral("given.json")).value(QStringLiteral("env")).toObject().toVariantMap();
        EXPECT_TRUE(env.value(QStringLiteral("LC_ALL")).toString().endsWith(QStringLiteral(".UTF-8")));
        EXPECT_EQ(env.value(QStringLiteral("RUBYOPT")).toString(), QStringLiteral("-Ku"));
        EXPECT_EQ(env.value(QStringLiteral("NSUnbufferedIO")).toString(), QStringLiteral("NO"));
        EXPECT_EQ(env.value(QStringLiteral("QUORVANE_BIN_DIR")).toString(), BundleLocator::executablesPath());
        EXPECT_EQ(env.value(QStringLiteral("PYTHON_PATH")).toString(),
                  language.python ? QStringLiteral("python3") : QString());
        EXPECT_EQ(env.value(QStringLiteral("PYTHONDONTWRITEBYTECODE")).toString(),
                  language.python ? QStringLiteral("1") : QString());
    }
}

TEST_F(TaskEndToEndTest, ReportsComeBackThroughTheProtocol)
{
    const std::vector<std::pair<Language, QString>> actions = {
        {kLanguages[0], QStringLiteral("def clicked\n  begin_message 'Working: hard'\n  progress 40\n"
                                       "  puts 'plain words'\n  text \"line one\\nline two\"\nend\n")},
        {kLanguages[1], QStringLiteral("def clicked():\n    begin_message('Working: hard')\n    progress(40)\n"
                                       "    print('plain words')\n    text('line one\\nline two')\n")},
    };
    for (const auto& [language, body] : actions) {
        SCOPED_TRACE(language.name);
        m_console.entries.clear();
        const QString name = QStringLiteral("%1 Reporting").arg(QString::fromLatin1(language.name));
        if (language.python)
            installPythonAction(name, body);
        else
            installRubyAction(name, body);
        const QVariantMap info = runToCompletion(makeTask(addGridAction(name), QStringLiteral("clicked")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
        EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
        EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), QStringLiteral("line one\nline two"));
        const QString black = m_console.textIn(Qt::black);
        EXPECT_TRUE(black.contains(QStringLiteral("Begin_Message: Working hard\nProgress: 40\n")))
            << black.toStdString();
        EXPECT_TRUE(m_console.textIn(Qt::red).contains(QStringLiteral("plain words\n")));
        EXPECT_EQ(m_console.shown, 0);
    }
}

TEST_F(TaskEndToEndTest, AFailingScriptNotifiesOpensTheConsoleAndStillCompletes)
{
    installRubyAction(QStringLiteral("Failing"), QStringLiteral("def clicked\n  raise 'broken on purpose'\nend\n"));
    auto task = makeTask(addGridAction(QStringLiteral("Failing")), QStringLiteral("clicked"));
    const QVariantMap info = runToCompletion(task);
    EXPECT_EQ(m_console.shown, 1);
    EXPECT_TRUE(m_console.textIn(Qt::red).contains(QStringLiteral("broken on purpose")));
    EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QString());
    EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), QString());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !m_notifications.received().isEmpty(); }));
    // No second banner comes after it.
    ASSERT_TRUE(m_notifications.settle());
    ASSERT_EQ(m_notifications.received().size(), 1);
    EXPECT_EQ(m_notifications.received()[0].summary, QStringLiteral("Failing Failed"));
    EXPECT_EQ(m_notifications.received()[0].body, QStringLiteral("Check Debug Console for error output"));
    EXPECT_EQ(m_notifications.received()[0].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return !TasksController::sharedTasksController().hasTasks(); }));
    const QStringList names = postedNames();
    EXPECT_LT(names.indexOf(QStringLiteral("QVTaskFinished")), names.indexOf(QStringLiteral("QVAllTasksCompleted")));
    const auto statuses = posted(QStringLiteral("QVTaskShowExitStatus"));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last().userInfo.value(QStringLiteral("success")).toInt(), 0);
    EXPECT_TRUE(m_console.text().endsWith(QStringLiteral("\n[Task completed]\n")));
}

TEST_F(TaskEndToEndTest, FinishMessagesBecomeOneBannerOnlyWhileNotificationsAreOn)
{
    installRubyAction(QStringLiteral("Finisher"),
                      QStringLiteral("def clicked\n  finish_message 'Sent 2 files'\n  finish_message 'again'\n"
                                     "  url 'https://example.org/x'\nend\n"));
    runToCompletion(makeTask(addGridAction(QStringLiteral("Finisher")), QStringLiteral("clicked")));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !m_notifications.received().isEmpty(); }));
    // No second banner comes after it.
    ASSERT_TRUE(m_notifications.settle());
    ASSERT_EQ(m_notifications.received().size(), 1);
    EXPECT_EQ(m_notifications.received()[0].summary, QStringLiteral("Finisher Completed"));
    EXPECT_EQ(m_notifications.received()[0].body, QStringLiteral("Sent 2 files"));
    EXPECT_TRUE(m_notifications.received()[0].hints.contains(QStringLiteral("image-data")));

    UserDefaults::standard().setBool(false, QStringLiteral("NotificationsEnabled"));
    runToCompletion(makeTask(addGridAction(QStringLiteral("Finisher")), QStringLiteral("clicked")));
    ASSERT_TRUE(m_notifications.settle());
    EXPECT_EQ(m_notifications.received().size(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/x"));
}

TEST_F(TaskEndToEndTest, SavedValuesChangeOnlyTheirOwnOptionValue)
{
    installRubyAction(QStringLiteral("Saver"), QStringLiteral(R"(
def clicked
  scratch = ENV['QV_SCRATCH']
  File.write(File.join(scratch, 'ready'), '1')
  sleep 0.05 until File.exist?(File.join(scratch, 'go'))
  save_value 'token', 'first'
  save_value 'token', 'second'
  remove_value 'obsolete'
end
)"));
    const GridActionPtr gridAction =
        addGridAction(QStringLiteral("Saver"), {{QStringLiteral("obsolete"), QStringLiteral("x")},
                                                {QStringLiteral("other"), QStringLiteral("old")}});
    auto task = makeTask(gridAction, QStringLiteral("clicked"));
    task->run();
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return QFileInfo::exists(m_scratch + QStringLiteral("/ready")); }, 20000));
    // Changed elsewhere while the script runs; the script's saves must not undo it.
    GridDatabase::sharedGridDatabase().setExtraVariableForActionId(gridAction->aId(), QStringLiteral("other"),
                                                                   QStringLiteral("new"));
    ASSERT_TRUE(writeText(m_scratch + QStringLiteral("/go"), QStringLiteral("1")));
    ASSERT_TRUE(waitForFinish(task.get()));
    const QVariantMap stored = GridDatabase::sharedGridDatabase().getExtraVariablesForActionId(gridAction->aId());
    EXPECT_EQ(stored.value(QStringLiteral("token")).toString(), QStringLiteral("second"));
    EXPECT_EQ(stored.value(QStringLiteral("other")).toString(), QStringLiteral("new"));
    EXPECT_FALSE(stored.contains(QStringLiteral("obsolete")));
}

namespace {
void registerLoginPanel()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("TestLogin");
    panel.needsKeychainStorage = true;
    panel.keychainServiceName = [](const QVariantMap&) { return QStringLiteral("Quorvane Test Login"); };
    panel.keychainAccountName = [](const QVariantMap& values) {
        return values.contains(QStringLiteral("username")) ? values.value(QStringLiteral("username")).toString()
                                                           : QString();
    };
    panel.keychainPasswordKey = [](const QVariantMap&) { return QStringLiteral("password"); };
    panel.constantVariables = [] { return QVariantMap{{QStringLiteral("client_id"), QStringLiteral("the-client")}}; };
    OptionPanelRegistry::shared().registerPanel(panel);
}
} // namespace

TEST_F(TaskEndToEndTest, ALoginPasswordReachesTheScriptAndNeverTheConsole)
{
    registerLoginPanel();
    installRubyAction(
        QStringLiteral("Login Reporter"),
        QString::fromLatin1(kRubyReporter) +
            QStringLiteral("def test_connection\n  File.write(File.join(ENV['QV_SCRATCH'], 'pw'), password)\nend\n"),
        QStringLiteral("# OptionsNIB: TestLogin"));
    const QString secret = QStringLiteral("p\u00e4ss \"word\"\nwith line");
    ASSERT_TRUE(
        Keychain::storeGenericPassword(QStringLiteral("Quorvane Test Login"), QStringLiteral("someone"), secret).ok());
    const GridActionPtr gridAction =
        addGridAction(QStringLiteral("Login Reporter"), {{QStringLiteral("username"), QStringLiteral("someone")},
                                                         {QStringLiteral("access_token"), QStringLiteral("tok-123")}});
    runToCompletion(makeTask(gridAction, QStringLiteral("clicked")));
    const QJsonObject variables =
        scratchJson(QStringLiteral("given.json")).value(QStringLiteral("variables")).toObject();
    EXPECT_EQ(QByteArray::fromBase64(variables.value(QStringLiteral("password")).toString().toLatin1()),
              secret.toUtf8());
    EXPECT_EQ(variables.value(QStringLiteral("password_variable")).toString(), QStringLiteral("password"));
    EXPECT_EQ(variables.value(QStringLiteral("client_id")).toString(), QStringLiteral("the-client"));

    const QString console = m_console.text();
    EXPECT_FALSE(console.contains(QStringLiteral("tok-123")));
    EXPECT_FALSE(console.contains(QStringLiteral("someone")));
    EXPECT_FALSE(console.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
    EXPECT_TRUE(console.contains(QStringLiteral("VARIABLE: \"password\" \"\u2022\u2022\u2022\u2022\"")));
    EXPECT_TRUE(console.contains(QStringLiteral("VARIABLE: \"password_variable\" \"password\"")));
    EXPECT_TRUE(console.contains(QStringLiteral("VARIABLE: \"access_token\" \"\u2022\u2022\u2022\u2022\"")));

    // An option panel's own test carries the password it is shown, not the keychain's.
    auto panelTask = Task::create();
    panelTask->setActionFile(gridAction->actionFile());
    panelTask->setEvent(QStringLiteral("test_connection"));
    panelTask->setVariables({{QStringLiteral("username"), QStringLiteral("someone")},
                             {QStringLiteral("password"), QStringLiteral("typed \u00e9")}});
    runToCompletion(panelTask);
    EXPECT_EQ(readText(m_scratch + QStringLiteral("/pw")), QStringLiteral("typed \u00e9"));
    OptionPanelRegistry::shared().unregisterPanel(QStringLiteral("TestLogin"));
}

TEST_F(TaskEndToEndTest, AMissingPasswordOpensTheEditWindowAndRunsNothing)
{
    registerLoginPanel();
    installRubyAction(QStringLiteral("Needs Login"), QString::fromLatin1(kRubyReporter),
                      QStringLiteral("# OptionsNIB: TestLogin"));
    const GridActionPtr gridAction =
        addGridAction(QStringLiteral("Needs Login"), {{QStringLiteral("username"), QStringLiteral("nobody")}});
    GridActionPtr edited;
    TaskEngineHooks::shared().showEditWindowForAction = [&](const GridActionPtr& g) { edited = g; };
    auto task = makeTask(gridAction, QStringLiteral("clicked"));
    task->run();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->aId(), gridAction->aId());
    EXPECT_FALSE(task->taskRunner());
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
    EXPECT_TRUE(QDir(Task::tasksDirectory()).isEmpty());
    // The console still offers the task for a re-run.
    ASSERT_TRUE(m_console.lastRunTask);
    EXPECT_EQ(m_console.lastRunTask->event(), QStringLiteral("clicked"));
    OptionPanelRegistry::shared().unregisterPanel(QStringLiteral("TestLogin"));
}

TEST_F(TaskEndToEndTest, KeptDescriptionFilesStayAndAreOwnerOnly)
{
    UserDefaults::standard().setBool(true, QStringLiteral("KeepTaskDescriptionFiles"));
    installRubyAction(QStringLiteral("Keeper"), QString::fromLatin1(kRubyReporter));
    auto task = makeTask(addGridAction(QStringLiteral("Keeper")), QStringLiteral("clicked"));
    runToCompletion(task);
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return !TasksController::sharedTasksController().hasTasks(); }));
    const QString path = task->taskDescriptionPath();
    const QFileInfo file(path);
    ASSERT_TRUE(file.exists());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(file.permissions() & (others | QFileDevice::ExeOwner), QFileDevice::Permissions());
    EXPECT_TRUE(file.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileInfo folder(file.absolutePath());
    EXPECT_EQ(folder.fileName(), QStringLiteral("Tasks"));
    EXPECT_EQ(folder.permissions() & others, QFileDevice::Permissions());
    // They stay at the next launch too, as long as the user keeps them; then they go.
    Task::removeStaleTaskDescriptionFiles();
    EXPECT_TRUE(QFileInfo::exists(path));
    UserDefaults::standard().setBool(false, QStringLiteral("KeepTaskDescriptionFiles"));
    Task::removeStaleTaskDescriptionFiles();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(TaskEndToEndTest, ATaskWhoseDescriptionCannotBeWrittenFailsWhereTheUserSeesIt)
{
    installRubyAction(QStringLiteral("Blocked"), QString::fromLatin1(kRubyReporter));
    auto task = makeTask(addGridAction(QStringLiteral("Blocked")), QStringLiteral("clicked"));
    // The support folder takes no "Tasks" folder: a file is in its place.
    const QString tasks = DirectoryLocations::applicationSupportDirectory() + QStringLiteral("/Tasks");
    QDir(tasks).removeRecursively();
    ASSERT_TRUE(writeText(tasks, QStringLiteral("in the way")));

    task->run();
    EXPECT_EQ(task->taskRunner(), nullptr);
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
    EXPECT_TRUE(m_console.textIn(QColor(Qt::red))
                    .contains(QStringLiteral("The task could not start: its description file could not be written in")))
        << m_console.text().toStdString();
    EXPECT_EQ(m_console.shown, 1);
    const auto statuses = posted(QStringLiteral("QVTaskShowExitStatus"));
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0].userInfo.value(QStringLiteral("success")).toInt(), 0);
}

// Without the notification server: the run in its own namespaces could not take its bus name.
TEST_F(TaskEngineTest, ATaskOnAFullDiskSaysThatItsDescriptionCouldNotBeWrittenAndWhy)
{
    if (!TestEnvironment::inOwnMountNamespace())
        return;
    installRubyAction(QStringLiteral("Crowded"), QString::fromLatin1(kRubyReporter));
    auto task = makeTask(addGridAction(QStringLiteral("Crowded")), QStringLiteral("clicked"));
    // The disk of the "Tasks" folder is full to the last byte.
    const QString tasks = Task::tasksDirectory();
    const TestEnvironment::SmallDisk disk(tasks);
    ASSERT_TRUE(disk.isMounted());
    disk.fill();

    task->run();
    EXPECT_EQ(task->taskRunner(), nullptr);
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
    const QString red = m_console.textIn(QColor(Qt::red));
    EXPECT_TRUE(red.contains(QStringLiteral("The task could not start: its description file could not be written in")))
        << m_console.text().toStdString();
    EXPECT_TRUE(red.contains(QStringLiteral("No space left on device"))) << red.toStdString();
    EXPECT_EQ(m_console.shown, 1);
    EXPECT_EQ(QDir(tasks).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
}

// Move Files asks the Overask program when an item of the same name is in the destination. The
// answer is a person's, so a stand-in Overask gives it; the move itself is the real internal action.
class MoveFilesTest : public TaskEndToEndTest {
protected:
    void SetUp() override
    {
        TaskEndToEndTest::SetUp();
        m_bin = TestEnvironment::home() + QStringLiteral("/bin");
        BundleLocator::setExecutablesPath(m_bin);
    }

    void installOveraskAnswering(const QString& answer)
    {
        const QString path = m_bin + QStringLiteral("/overask");
        QFile::remove(m_scratch + QStringLiteral("/asked"));
        ASSERT_TRUE(
            writeText(path, QStringLiteral("#!/bin/sh\necho \"$*\" >> \"$QV_SCRATCH/asked\"\necho %1\n").arg(answer)));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString m_bin;
};

TEST_F(MoveFilesTest, EachOveraskAnswerIsHonoured)
{
    struct Case {
        const char* answer;
        QString asked;
        bool firstReplaced;
        bool secondReplaced;
    };
    const std::vector<Case> cases = {
        {"YES", QStringLiteral("a.txt multiple\nb.txt"), true, true},
        {"YES-ALL", QStringLiteral("a.txt multiple"), true, true},
        {"NO", QStringLiteral("a.txt multiple\nb.txt"), false, false},
        {"NO-ALL", QStringLiteral("a.txt multiple"), false, false},
        {"STOP", QStringLiteral("a.txt multiple"), false, false},
    };
    const GridActionPtr gridAction =
        addGridAction(QStringLiteral("Move Files"), {{QStringLiteral("path"), m_scratch + QStringLiteral("/dest")}});
    ASSERT_TRUE(gridAction);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString source = m_scratch + QStringLiteral("/source-") + QString::fromLatin1(c.answer);
        const QString dest = m_scratch + QStringLiteral("/dest");
        QDir(dest).removeRecursively();
        for (const char* name : {"a.txt", "b.txt"}) {
            ASSERT_TRUE(writeText(source + QLatin1Char('/') + QLatin1String(name), QStringLiteral("new")));
            ASSERT_TRUE(writeText(dest + QLatin1Char('/') + QLatin1String(name), QStringLiteral("old")));
        }
        installOveraskAnswering(QString::fromLatin1(c.answer));
        runToCompletion(makeTask(gridAction, QStringLiteral("dragged"),
                                 {source + QStringLiteral("/a.txt"), source + QStringLiteral("/b.txt")},
                                 {{QStringLiteral("dragged_type"), QStringLiteral("files")}}));
        EXPECT_EQ(readText(m_scratch + QStringLiteral("/asked")).trimmed(), c.asked);
        EXPECT_EQ(readText(dest + QStringLiteral("/a.txt")),
                  c.firstReplaced ? QStringLiteral("new") : QStringLiteral("old"));
        EXPECT_EQ(readText(dest + QStringLiteral("/b.txt")),
                  c.secondReplaced ? QStringLiteral("new") : QStringLiteral("old"));
        // A moved item leaves its source; a kept one stays where it was.
        EXPECT_EQ(QFileInfo::exists(source + QStringLiteral("/a.txt")), !c.firstReplaced);
        EXPECT_EQ(m_console.shown, 0);
    }
}

namespace {
// The values of the "Progress" commands the task sent, in order.
std::vector<int> progressValues(const QString& commands)
{
    std::vector<int> values;
    for (const QString& line : commands.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Progress: ")))
            values.push_back(line.mid(10).toInt());
    }
    return values;
}
} // namespace

// Progress counts the bytes of the whole drop: one big file moves the bar before it is done. A move
// within one file system stays a rename and takes no time to count.
TEST_F(MoveFilesTest, ProgressFollowsTheBytesAndAMoveWithinOneFileSystemStaysARename)
{
    const QString source = m_scratch + QStringLiteral("/big/one.bin");
    ASSERT_TRUE(QDir().mkpath(m_scratch + QStringLiteral("/big")));
    constexpr qint64 Size = 256LL * 1024 * 1024;
    {
        QFile big(source);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_EQ(big.write("start"), 5);
        ASSERT_TRUE(big.resize(Size));
    }
    const QString copies = m_scratch + QStringLiteral("/copies");
    const QString moved = m_scratch + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(copies) && QDir().mkpath(moved));

    const GridActionPtr copy = addGridAction(QStringLiteral("Copy Files"), {{QStringLiteral("path"), copies}});
    ASSERT_TRUE(copy);
    runToCompletion(makeTask(copy, QStringLiteral("dragged"), {source},
                             {{QStringLiteral("dragged_type"), QStringLiteral("files")}}));
    EXPECT_EQ(QFileInfo(copies + QStringLiteral("/one.bin")).size(), Size);
    QFile copiedFile(copies + QStringLiteral("/one.bin"));
    ASSERT_TRUE(copiedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(copiedFile.read(5), QByteArray("start"));
    copiedFile.close();
    std::vector<int> progress = progressValues(m_console.textIn(Qt::black));
    ASSERT_GE(progress.size(), 2u) << m_console.text().toStdString();
    EXPECT_GT(progress.front(), 0);
    EXPECT_LT(progress.front(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    m_console.entries.clear();
    const GridActionPtr move = addGridAction(QStringLiteral("Move Files"), {{QStringLiteral("path"), moved}});
    ASSERT_TRUE(move);
    const QString copied = copies + QStringLiteral("/one.bin");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(copied).constData(), &before), 0);
    runToCompletion(makeTask(move, QStringLiteral("dragged"), {copied},
                             {{QStringLiteral("dragged_type"), QStringLiteral("files")}}));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(moved + QStringLiteral("/one.bin")).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(QFileInfo::exists(copied));
    progress = progressValues(m_console.textIn(Qt::black));
    EXPECT_EQ(progress, std::vector<int>{100});
    EXPECT_EQ(m_console.shown, 0);
}
