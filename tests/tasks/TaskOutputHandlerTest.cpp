/*
 * Checks how the text a script writes is split into commands and plain output, and what those
 * commands do to the task's row, alerts, clipboard, sounds and notifications. The two protocol
 * tests call the static parsers with tables of input and expected result. The others feed text to
 * a handler through processOutput and then read what the fixture's hooks, sound player, console
 * and observer recorded. Time comes from a fake clock, so a delayed effect shows up when a test
 * advances the scheduler, and the checks before and after a delay depend on that order.
 */
#include "Log.h"
#include "Scheduler.h"
#include "Sound.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "TaskOutputHandler.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using Output = TaskOutputHandler::Output;

// The initializer follows the field order of Output: isCommand, command, message, text.
Output command(const QString& word, const QString& message)
{
    return {true, word, message, {}};
}

// The text is compared as it stands, so a case must spell out the line feed that the parser adds
// to a plain line.
Output plain(const QString& text)
{
    return {false, {}, {}, text};
}

// One row of the splitting table; the name appears in the trace when the row fails.
struct ExtractCase {
    const char* name;
    QString chunk;
    // nullopt means that the chunk gives no list at all, which the comparison keeps apart from an
    // empty list.
    std::optional<QList<Output>> expected;
};
} // namespace

// Found by the test framework through the type's namespace, for readable failures.
void PrintTo(const TaskOutputHandler::Output& o, std::ostream* os)
{
    *os << (o.isCommand ? "command(" + o.command.toStdString() + ", " + o.message.toStdString() + ")"
                        : "plain(" + o.text.toStdString() + ")");
}

TEST(TaskOutputProtocolTest, SplitsChunksIntoCommandsAndPlainOutput)
{
    // The separator is a colon followed by a blank. "Begin_Message: a: b: c" gives the word
    // Begin_Message and the parts a, b and c, joined again with blanks to "a b c". Where the
    // separator has nothing after it the place matters: at the end of the chunk the blank is lost
    // and "Begin_Message:" is an ordinary line with a line feed, while "Word: " inside a chunk
    // becomes the plain text "Word" without one.
    const std::vector<ExtractCase> cases = {
        {"one command", QStringLiteral("Begin_Message: Uploading"), QList{command("Begin_Message", "Uploading")}},
        {"\": \" inside a message becomes one blank", QStringLiteral("Begin_Message: a: b: c"),
         QList{command("Begin_Message", "a b c")}},
        {"[;n is a line break", QStringLiteral("Alert: one[;ntwo"), QList{command("Alert", "one\ntwo")}},
        {"CR line ends", QStringLiteral("Progress: 50\r\nText: done\r\n"),
         QList{command("Progress", "50"), command("Text", "done")}},
        {"a line without \": \" is plain output with a line feed", QStringLiteral("just output"),
         QList{plain("just output\n")}},
        {"a colon without a blank is no command", QStringLiteral("a:b"), QList{plain("a:b\n")}},
        {"a word, colon and blank at the end loses the blank", QStringLiteral("Begin_Message: "),
         QList{plain("Begin_Message:\n")}},
        {"a word alone inside the chunk", QStringLiteral("Word: \nNext: x"),
         QList{plain("Word"), command("Next", "x")}},
        {"a message alone", QStringLiteral(": message alone"), QList{plain("message alone")}},
        {"the message is trimmed, the word is not", QStringLiteral("x\n Text:   padded  \n"),
         QList{plain("x\n"), command(" Text", "padded")}},
        {"blank lines in between give nothing", QStringLiteral("one\n\n  \ntwo"),
         QList{plain("one\n"), plain("two\n")}},
        {"both empty give nothing", QStringLiteral("x\n: \ny"), QList{plain("x\n"), plain("y\n")}},
        {"a blank chunk gives none", QStringLiteral(" \n\t\r\n"), std::nullopt},
        {"an empty chunk gives none", QString(), std::nullopt},
    };
    for (const ExtractCase& c : cases) {
        // The expectation below does not stop the loop, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskOutputHandler::extractCommands(c.chunk), c.expected);
    }
}

TEST(TaskOutputProtocolTest, ReadsProgressAsAClampedFiniteNumber)
{
    // The leading number counts and the rest is ignored, so "  42.5% done" reads as 42.5. Finite
    // values are held between 0 and 100: 150 becomes 100 and -3 becomes 0. Text without a number
    // and "nan" both read as 0. "1e999" is too large for a double and gives no value instead of
    // 100, which lets the caller keep the progress it had.
    const std::vector<std::pair<QString, std::optional<double>>> cases = {
        {QStringLiteral("50"), 50.0},
        {QStringLiteral("  42.5% done"), 42.5},
        {QStringLiteral("7e1"), 70.0},
        {QStringLiteral("no number"), 0.0},
        {QStringLiteral("150"), 100.0},
        {QStringLiteral("-3"), 0.0},
        {QStringLiteral("1e999"), std::nullopt},
        {QStringLiteral("nan"), 0.0},
    };
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message.toStdString());
        // Comparing doubles exactly works here because each expected value, 42.5 included, has an
        // exact binary form.
        EXPECT_EQ(TaskOutputHandler::progressValue(message), expected);
    }
}

// Routes the effects of a handler into lists that the tests can read. The recording lambdas
// capture the fixture itself, so TearDown has to take them out of the shared objects before the
// fixture is destroyed.
class TaskOutputHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        DebugConsole::setShared(&m_console);
        // From here on a delay passes through Scheduler::advance, which lets a test stop just
        // short of it.
        Scheduler::shared().useFakeClock(true);
        Sound::setPlayer([this](const QString& name) { m_sounds << name; });
        TaskEngineHooks::shared().addRecentlySharedItem = [this](const QVariantMap& r) { m_shared << r; };
        // The optional is stored unchanged, so a test can tell a call without paths from one with
        // an empty list.
        TaskEngineHooks::shared().addStashlineItems = [this](const std::optional<QStringList>& p) {
            m_stashlines << p;
        };
        // m_posted holds these three names and no others, which matters to tests that count its
        // entries.
        for (const char* name : {"QVTaskShowExitStatus", "QVTaskShowedAlert", "QVTasksDeterminateUpdated"}) {
            NotificationCenter::defaultCenter().addObserver(&m_observer, QString::fromLatin1(name), nullptr,
                                                            [this](const Notification& n) { m_posted << n; });
        }
        m_task = Task::create();
        // The handler is given a raw pointer; m_task is what keeps the task alive during the test.
        m_handler.setTask(m_task.get());
    }

    void TearDown() override
    {
        // Rows still on screen go away so that the shared list is empty for the next test.
        for (const auto& row : TaskStatusController::sharedTaskStatusController().taskStatuses())
            row->finishWithFade(false);
        // One second is longer than the delays of 0.2, 0.25 and 0.4 seconds that the tests step
        // through, so work still pending runs now, while the recorders it may call are in place.
        Scheduler::shared().advance(1);
        NotificationCenter::defaultCenter().removeObserver(&m_observer);
        DebugConsole::setShared(nullptr);
        Sound::setPlayer({});
        // Assigning a default object drops both lambdas set in SetUp.
        TaskEngineHooks::shared() = TaskEngineHooks();
    }

    // Gives the reported results in the order they were posted, 1 for success and 0 for failure. A
    // notification without a "success" entry would also read as 0.
    QList<int> exitStatuses() const
    {
        QList<int> result;
        for (const Notification& n : m_posted) {
            if (n.name == QLatin1String("QVTaskShowExitStatus"))
                result << n.userInfo.value(QStringLiteral("success")).toInt();
        }
        return result;
    }

    RecordingConsole m_console;
    TaskOutputHandler m_handler;
    std::shared_ptr<Task> m_task;
    QObject m_observer;
    QList<Notification> m_posted;
    QStringList m_sounds;
    QList<QVariantMap> m_shared;
    QList<std::optional<QStringList>> m_stashlines;
};

TEST_F(TaskOutputHandlerTest, EchoesCommandsInBlackAndEverythingElseInRed)
{
    m_handler.processOutput(QStringLiteral("Progress: 5\nnot a command\nUnknown_Word: hi\n"));
    // The list must be known to have entries before at(0) is called, as an index out of range
    // would abort the whole run.
    ASSERT_GE(m_console.entries.size(), 4);
    // A lone line feed in black comes ahead of the output, which is why the black text below
    // starts with an empty line.
    EXPECT_EQ(m_console.entries.at(0).text, QStringLiteral("\n"));
    EXPECT_EQ(m_console.textIn(Qt::black), QStringLiteral("\nProgress: 5\n"));
    // "Unknown_Word: hi" has the form of a command, but its word is not a known one, so it is
    // echoed in red. It still becomes the last command and message.
    EXPECT_EQ(m_console.textIn(Qt::red), QStringLiteral("not a command\nUnknown_Word: hi\n"));
    EXPECT_EQ(m_handler.lastCommand(), QStringLiteral("Unknown_Word"));
    EXPECT_EQ(m_handler.lastMessage(), QStringLiteral("hi"));
}

TEST_F(TaskOutputHandlerTest, RowCommandsMakeOneRowAndDrive)
{
    QStringList logged;
    Log::setSink([&](const QString& line) { logged << line; });
    m_handler.processOutput(QStringLiteral("Begin_Message: Sending: two files\n"));
    const auto row = m_handler.taskStatus();
    ASSERT_TRUE(row);
    // The ": " inside the message has turned into one blank.
    EXPECT_EQ(row->statusText(), QStringLiteral("Sending two files"));
    m_handler.processOutput(QStringLiteral("Determinate: 0\nProgress: 30\n"));
    // The later commands work on the row that Begin_Message made; a second row would also show in
    // the count at the end.
    EXPECT_EQ(m_handler.taskStatus(), row);
    EXPECT_TRUE(row->indeterminate());
    EXPECT_EQ(row->progress(), 30.0);
    // Neither value is usable: "yes" is not 1 or 0, and 1e999 has no finite value. The row must
    // keep the state and the progress of 30 from the chunk before.
    m_handler.processOutput(QStringLiteral("Determinate: yes\nProgress: 1e999\n"));
    EXPECT_TRUE(row->indeterminate());
    EXPECT_EQ(row->progress(), 30.0);
    EXPECT_TRUE(
        logged.contains(QStringLiteral("Invalid value for Determinate: - expecting '1' or '0', but got 'yes'")));
    // m_posted is not cleared between the chunks, so the total covers the whole test.
    int determinateUpdates = 0;
    for (const Notification& n : m_posted)
        determinateUpdates += n.name == QLatin1String("QVTasksDeterminateUpdated");
    EXPECT_EQ(determinateUpdates, 2);
    EXPECT_EQ(TaskStatusController::sharedTaskStatusController().numTasks(), 1);
}

TEST_F(TaskOutputHandlerTest, AlertsComeAfterTheirDelayAnnouncedFirst)
{
    // The title is sent ahead of the text, and neither may bring up an alert at once.
    m_handler.processOutput(QStringLiteral("Alert_Title: Heads up\nAlert: one[;ntwo\n"));
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    // Steps of 0.19 and then 0.01 seconds put the checks on both sides of the 0.2 second delay.
    Scheduler::shared().advance(0.19);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    // Stays at -1 if the responder never runs, so a missing alert cannot pass for one that came
    // without an announcement.
    int showedBefore = -1;
    // The responder runs when the alert is shown. The number of notifications at that moment
    // proves the order: 1 means that QVTaskShowedAlert had already been posted.
    Alert::setResponder([&](const Alert&) {
        showedBefore = int(m_posted.size());
        return int(Alert::FirstButton);
    });
    Scheduler::shared().advance(0.01);
    ASSERT_EQ(showedBefore, 1);
    EXPECT_EQ(m_posted.last().name, QStringLiteral("QVTaskShowedAlert"));
    EXPECT_EQ(m_posted.last().userInfo.value(QStringLiteral("task")).value<Task*>(), m_task.get());
}

TEST_F(TaskOutputHandlerTest, AlertAndErrorShowTheirTitlesAndTextLiterally)
{
    // "%1" and "%@" look like placeholders of format strings. They must reach the alert unchanged,
    // so the message may not be used as a format.
    m_handler.processOutput(QStringLiteral("Alert: 100% %1 done[;nnext line\n"));
    m_handler.processOutput(QStringLiteral("Error_Title: Upload failed\nError: Server said %@\n"));
    Scheduler::shared().advance(0.2);
    const auto& alerts = TestEnvironment::alerts();
    // Both indexes below need two alerts, so the test stops here if one is missing.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].style, Alert::Style::Informational);
    // No Alert_Title was sent, and the Error_Title of the other message must not end up here.
    EXPECT_EQ(alerts[0].title, QString());
    EXPECT_EQ(alerts[0].text, QStringLiteral("100% %1 done\nnext line"));
    EXPECT_EQ(alerts[1].style, Alert::Style::Critical);
    EXPECT_EQ(alerts[1].title, QStringLiteral("Upload failed"));
    EXPECT_EQ(alerts[1].text, QStringLiteral("Server said %@"));
    EXPECT_EQ(alerts[1].buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(TaskOutputHandlerTest, ErrorEndsAnExistingRowAsAFailure)
{
    // The row has to exist before the error arrives, as this test is about ending a row that is on
    // screen.
    m_handler.processOutput(QStringLiteral("Begin_Message: Working\n"));
    const auto row = m_handler.taskStatus();
    ASSERT_TRUE(row);
    m_handler.processOutput(QStringLiteral("Error: broken\n"));
    EXPECT_TRUE(m_handler.taskFailed());
    EXPECT_TRUE(row->taskFinishing());
    // The handler lets go of the row as soon as it is finishing; the local pointer keeps it alive
    // for the check above.
    EXPECT_FALSE(m_handler.taskStatus());
    EXPECT_EQ(exitStatuses(), QList<int>{0});
}

TEST_F(TaskOutputHandlerTest, UrlResultGoesEscapedToTheClipboardAndAsIsToRecentlyShared)
{
    // With the dragged type "files" the title is the last part of the path, here "Holiday
    // photo.jpg".
    m_task->setItems({QStringLiteral("/home/someone/Holiday photo.jpg")});
    m_task->variables().insert(QStringLiteral("dragged_type"), QStringLiteral("files"));
    m_handler.processOutput(QStringLiteral("Progress: 50\n"));
    const auto row = m_handler.taskStatus();
    m_handler.processOutput(QStringLiteral("URL: https://example.org/a b/\u00e9?q=1&r=%41#top\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/a%20b/%C3%A9?q=1&r=%41#top"));
    ASSERT_EQ(m_shared.size(), 1);
    EXPECT_EQ(m_shared[0].value(QStringLiteral("item")).toString(),
              QStringLiteral("https://example.org/a b/\u00e9?q=1&r=%41#top"));
    EXPECT_EQ(m_shared[0].value(QStringLiteral("title")).toString(), QStringLiteral("Holiday photo.jpg"));
    // A URL result is recorded as type 1; the Text results in the title test below are type 2.
    EXPECT_EQ(m_shared[0].value(QStringLiteral("type")).toInt(), 1);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->taskFinishing());
    // The finishing row stays in the list for 0.25 seconds: it still counts at 0.24 and is gone
    // 0.01 later.
    Scheduler::shared().advance(0.24);
    EXPECT_EQ(TaskStatusController::sharedTaskStatusController().numTasks(), 1);
    Scheduler::shared().advance(0.01);
    EXPECT_EQ(TaskStatusController::sharedTaskStatusController().numTasks(), 0);
    EXPECT_EQ(exitStatuses(), QList<int>{1});
}

TEST_F(TaskOutputHandlerTest, ResultTitlesFollowTheirRules)
{
    // One title rule. An empty draggedType or urlTitle means that the variable or the URL_Title
    // command is left out, not that it is set to empty text.
    struct Case {
        const char* name;
        QStringList items;
        QString draggedType;
        QString urlTitle;
        QString output;
        QString title;
    };
    // The expected title keeps the first 52 characters, up to the blank after "and", and adds
    // three dots, so no word is cut in two.
    const QString longText = QStringLiteral("A rather long piece of dropped text that goes on and on past fifty chars");
    const std::vector<Case> cases = {
        {"text item",
         {QStringLiteral("dropped words")},
         QStringLiteral("text"),
         {},
         QStringLiteral("r"),
         QStringLiteral("dropped words")},
        {"no items: the output", {}, {}, {}, QStringLiteral("the output"), QStringLiteral("the output")},
        {"URL_Title wins",
         {QStringLiteral("x")},
         {},
         QStringLiteral("My title"),
         QStringLiteral("r"),
         QStringLiteral("My title")},
        {"long titles are cut at a blank",
         {longText},
         {},
         {},
         QStringLiteral("r"),
         QStringLiteral("A rather long piece of dropped text that goes on and...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shared.clear();
        // A new task and handler for each row keep a URL_Title or items from an earlier row out of
        // the next one. The handler is declared after the task and so is destroyed before it.
        auto task = Task::create();
        task->setItems(c.items);
        if (!c.draggedType.isEmpty())
            task->variables().insert(QStringLiteral("dragged_type"), c.draggedType);
        TaskOutputHandler handler;
        handler.setTask(task.get());
        // The title has to be sent before the Text command, which hands the finished entry to the
        // hook.
        if (!c.urlTitle.isEmpty())
            handler.processOutput(QStringLiteral("URL_Title: ") + c.urlTitle + QLatin1Char('\n'));
        handler.processOutput(QStringLiteral("Text: ") + c.output + QLatin1Char('\n'));
        ASSERT_EQ(m_shared.size(), 1);
        EXPECT_EQ(m_shared[0].value(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(m_shared[0].value(QStringLiteral("type")).toInt(), 2);
    }
}

TEST_F(TaskOutputHandlerTest, TextZeroEndsWithoutAResultButWithTheSound)
{
    UserDefaults::standard().setBool(true, QStringLiteral("PlaySounds"));
    // A known text on the clipboard makes it visible if "0" were copied as a result.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    m_handler.processOutput(QStringLiteral("Text: 0\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(m_shared.isEmpty());
    // The sound is due 0.4 seconds after the end: silent at 0.39, played once 0.01 more has
    // passed.
    Scheduler::shared().advance(0.39);
    EXPECT_TRUE(m_sounds.isEmpty());
    Scheduler::shared().advance(0.01);
    EXPECT_EQ(m_sounds, QStringList{QStringLiteral("TaskFinished")});
    EXPECT_EQ(exitStatuses(), QList<int>{1});
}

TEST_F(TaskOutputHandlerTest, NoSoundWhenSoundsAreOff)
{
    UserDefaults::standard().setBool(false, QStringLiteral("PlaySounds"));
    m_handler.processOutput(QStringLiteral("Text: hello\n"));
    // Well past the 0.4 seconds after which the sound would have played.
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_sounds.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
}

TEST_F(TaskOutputHandlerTest, FailureWordsAndFailMarkTheTaskFailed)
{
    // The word "failed" in the message marks the task as failed, and the Text command that ends it
    // must not turn that into a success.
    m_handler.processOutput(QStringLiteral("Finish_Message: Upload failed\nText: 0\n"));
    EXPECT_TRUE(m_handler.taskFailed());
    EXPECT_TRUE(m_handler.hasSentFinishNotification());
    // The flag follows the latest Finish_Message, so one without a failure word clears it.
    m_handler.processOutput(QStringLiteral("Finish_Message: All good\n"));
    EXPECT_FALSE(m_handler.taskFailed());
    m_handler.processOutput(QStringLiteral("Fail: no network\n"));
    // Both reports are failures; the good message in between adds no success. The extra
    // parentheses keep the macro from splitting its arguments at the comma.
    EXPECT_EQ(exitStatuses(), (QList<int>{0, 0}));
}

TEST_F(TaskOutputHandlerTest, ACancelledTaskIsNeverReportedAsASuccess)
{
    m_handler.processOutput(QStringLiteral("Begin_Message: Working\n"));
    const auto row = m_handler.taskStatus();
    m_handler.completeTaskWithCancel(true);
    EXPECT_EQ(exitStatuses(), QList<int>{0});
    // Cancelled rows vanish without fading.
    Scheduler::shared().advance(0);
    // A position of -1 means that the row is no longer in the list. The local pointer still owns
    // the row, so get() is valid here.
    EXPECT_EQ(TaskStatusController::sharedTaskStatusController().getTaskPosition(row.get()), -1);
}

TEST_F(TaskOutputHandlerTest, StashLinePathsAreHandedOverOnceInOrder)
{
    m_handler.processOutput(
        QStringLiteral("Add_Stashline: /tmp/a\nAdd_Stashline: /tmp/b c\nComplete_Add_Stashline: 1\n"));
    // A second completion without new paths hands over nullopt, which shows that the first one
    // emptied the collected list.
    m_handler.processOutput(QStringLiteral("Complete_Add_Stashline: 1\n"));
    ASSERT_EQ(m_stashlines.size(), 2);
    EXPECT_EQ(m_stashlines[0], (QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b c")}));
    EXPECT_EQ(m_stashlines[1], std::nullopt);
}

TEST_F(TaskOutputHandlerTest, SavedValuesNeedAGridActionAndAName)
{
    // An option panel's task has no option values to change; nothing fails.
    m_handler.processOutput(QStringLiteral("Save_Value: lost\nSave_Value_Name: token\nSave_Value: kept\n"));
    // The name stays set after the Save_Value that follows it.
    EXPECT_EQ(m_handler.saveValueName(), QStringLiteral("token"));
    EXPECT_EQ(m_handler.lastCommand(), QStringLiteral("Save_Value"));
}

TEST_F(TaskOutputHandlerTest, SavedSecretsAreMaskedInTheConsole)
{
    // Masking depends on the name sent just before: the value for access_token is hidden and the
    // one for folder is shown. The mask is four dots for a value of nine characters, so it does
    // not give away the length.
    m_handler.processOutput(QStringLiteral("Save_Value_Name: access_token\nSave_Value: t0ken-xyz\n"
                                           "Save_Value_Name: folder\nSave_Value: /srv/share\n"));
    const QString shown = m_console.textIn(Qt::black);
    EXPECT_FALSE(shown.contains(QStringLiteral("t0ken-xyz")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Save_Value: \u2022\u2022\u2022\u2022\n")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Save_Value: /srv/share\n")));
}
