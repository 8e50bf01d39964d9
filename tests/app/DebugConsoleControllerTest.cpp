/*
 * Checks the debug console both with real Ruby tasks and with text appended straight to it: the
 * log's text and colours, the Rerun and Edit buttons, the window and the alerts. The fixture makes
 * a fresh controller the shared console before each test, so a task run by the engine writes to
 * m_controller and leaves its copy there for a rerun. Task tests go in a fixed order: install an
 * action, add it to the grid, run it to completion, then look at or rerun what the console kept.
 * Tests of limits and timing skip the engine and append text themselves.
 */
#include "DebugConsoleController.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"
#include "WindowLevel.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
// A stretch of text in a single format. The colour is invalid when the text sets none of its own,
// so it matches neither red nor black.
struct LogRun {
    QString text;
    QColor color;
    bool bold;
};

// The log as runs of text with their colour and weight.
QList<LogRun> runs(const QPlainTextEdit* edit)
{
    QList<LogRun> result;
    // A line in two formats gives two runs, and an empty line gives none.
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // A format without a foreground returns a default brush, whose colour is black. The
            // property check keeps such text from counting as black.
            result.append({fragment.text(),
                           format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor(),
                           format.fontWeight() == QFont::Bold});
        }
    }
    return result;
}
} // namespace

// The console window with real tasks: it replaces the recording console of the engine's tests.
class DebugConsoleControllerTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        m_controller = std::make_unique<DebugConsoleController>();
        // Set after the base class's SetUp, so that this controller is the console in place when
        // the test starts. It is a plain pointer; m_controller stays the owner.
        DebugConsole::setShared(m_controller.get());
        // Counts the requests to close the grid instead of carrying them out.
        TaskEngineHooks::shared().closeGridWithoutSlowAnimation = [this] { ++m_gridClosed; };
    }

    void TearDown() override
    {
        // The base class is torn down while the controller still exists, since the shared console
        // was set to a pointer to it.
        TaskEngineTest::TearDown();
        m_controller.reset();
    }

    // Tests read this right after an append, without running the event loop, so it relies on
    // debugOutput() to bring waiting text into the document first.
    QString log() const { return m_controller->debugOutput()->toPlainText(); }

    std::unique_ptr<DebugConsoleController> m_controller;
    int m_gridClosed = 0;
};

TEST_F(DebugConsoleControllerTest, LogsCommandsInBlackAndOtherOutputInRed)
{
    installRubyAction(QStringLiteral("Talker"),
                      QStringLiteral("def clicked\n  progress 30\n  puts 'no colon here'\n  text '0'\nend\n"));
    runToCompletion(makeTask(addGridAction(QStringLiteral("Talker")), QStringLiteral("clicked")));
    // The log is kept without the window, which is loaded when first asked for, with all of it.
    EXPECT_FALSE(m_controller->isWindowLoaded());
    const QList<LogRun> all = runs(m_controller->debugOutput());
    QString black, red, bold;
    for (const LogRun& r : all) {
        // Weight is tested before colour, so bold text never ends up in the red or black sums.
        if (r.bold)
            bold += r.text;
        else if (r.color == QColor(Qt::red))
            red += r.text;
        else if (r.color == QColor(Qt::black))
            black += r.text;
    }
    // A line break in the document is a block boundary, not text of a fragment.
    EXPECT_TRUE(black.contains(QStringLiteral("Progress: 30"))) << black.toStdString();
    // Compared whole, so any stray red output, such as an error from the script, fails the test.
    EXPECT_EQ(red, QStringLiteral("no colon here"));
    EXPECT_TRUE(bold.contains(QStringLiteral("[Launching task with command line: runner.rb task-")));
    // Here the block boundaries are line breaks again, which also shows that the two kinds of
    // output kept their order.
    EXPECT_TRUE(log().contains(QStringLiteral("Progress: 30\nno colon here\n")));
    EXPECT_TRUE(log().endsWith(QStringLiteral("\n[Task completed]\n")));
    EXPECT_TRUE(m_controller->rerunLastButton()->isEnabled());
    EXPECT_TRUE(m_controller->editLastButton()->isEnabled());
    // Asking for window() loads it, so this has to come after the isWindowLoaded() check above.
    // Loading alone must not show it.
    EXPECT_FALSE(m_controller->window()->isVisible());
}

TEST_F(DebugConsoleControllerTest, AFailingScriptOpensTheConsoleOnceAtItsLevel)
{
    installRubyAction(QStringLiteral("Breaker"), QStringLiteral("def clicked\n  exit 2\nend\n"));
    runToCompletion(makeTask(addGridAction(QStringLiteral("Breaker")), QStringLiteral("clicked")));
    EXPECT_TRUE(m_controller->window()->isVisible());
    EXPECT_EQ(WindowLevel::get(m_controller->window()), WindowLevel::ProgramWindow);
    EXPECT_EQ(m_gridClosed, 1);
    // Showing it again while it is up neither moves it nor closes the grid.
    m_controller->window()->move(40, 50);
    // The position is read back rather than taken as 40, 50, because a window system may place the
    // window elsewhere.
    const QPoint where = m_controller->window()->pos();
    m_controller->showDebugConsole();
    EXPECT_EQ(m_controller->window()->pos(), where);
    EXPECT_EQ(m_gridClosed, 1);
}

TEST_F(DebugConsoleControllerTest, AClosedWindowsLogTakesItsTextWhenTheWindowOpens)
{
    // The window's own text view is read directly. Going through log() would bring the waiting
    // text in and hide whether that happened by itself.
    const QPlainTextEdit* shown = m_controller->window()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(shown);
    m_controller->appendDebugOutput(QStringLiteral("while closed\n"), Qt::red);
    // An absence window: an open window takes new text within 40 ms; a closed one may not in this while.
    TestEnvironment::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(shown->document()->isEmpty()) << "the log was laid out with nobody to see it";

    m_controller->showDebugConsole();
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return shown->document()->toPlainText() == QStringLiteral("while closed\n"); }, 2000));
    m_controller->appendDebugOutput(QStringLiteral("while open\n"), Qt::red);
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return shown->document()->toPlainText().endsWith(QStringLiteral("while open\n")); }, 2000));
}

TEST_F(DebugConsoleControllerTest, ClearingKeepsTheButtons)
{
    m_controller->appendBoldDebugOutput(QStringLiteral("\n[Launching]\n"));
    m_controller->appendDebugOutput(QStringLiteral("text"), Qt::red);
    m_controller->clear();
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(m_controller->rerunLastButton()->isEnabled());
    EXPECT_TRUE(m_controller->editLastButton()->isEnabled());
}

TEST_F(DebugConsoleControllerTest, RerunRunsTheLastTaskAgainWithANewFile)
{
    installRubyAction(
        QStringLiteral("Counter"),
        QStringLiteral(
            "def dragged\n  File.open(File.join(ENV['QV_SCRATCH'], 'runs'), 'a') { |f| f.puts(items.first) }\nend\n"));
    qputenv("QV_SCRATCH", m_scratch.toUtf8());
    auto task =
        makeTask(addGridAction(QStringLiteral("Counter")), QStringLiteral("dragged"), {QStringLiteral("dropped")});
    runToCompletion(task);
    const std::shared_ptr<Task> stored = m_controller->lastRunTask();
    ASSERT_TRUE(stored);
    // The console keeps a copy, not the task that was run.
    EXPECT_NE(stored.get(), task.get());
    // The first run has already posted a finish, so the wait below looks for one more than this
    // count.
    const int finishedBefore = int(posted(QStringLiteral("QVTaskFinished")).size());
    m_controller->rerunLast();
    // The console now holds a newer copy; the run goes on regardless.
    EXPECT_NE(m_controller->lastRunTask().get(), stored.get());
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return posted(QStringLiteral("QVTaskFinished")).size() == finishedBefore + 1; }, 30000));
    // Each run appends its first item, so the second "dropped" shows that the rerun was given the
    // same items.
    EXPECT_EQ(readText(m_scratch + QStringLiteral("/runs")), QStringLiteral("dropped\ndropped\n"));
    EXPECT_EQ(log().count(QStringLiteral("[Launching task with command line")), 2);
}

TEST_F(DebugConsoleControllerTest, RerunRefusesWhatIsGoneAndStaysOffUntilTheNextTask)
{
    installRubyAction(QStringLiteral("Vanishing"), QStringLiteral("def clicked\nend\n"));
    const QString folder = m_scratch + QStringLiteral("/folder");
    QDir().mkpath(folder);
    // One thing a rerun needs, how to take it away, and the alert expected for it.
    struct Case {
        const char* name;
        std::function<void(const GridActionPtr&)> remove;
        QVariantMap options;
        QString title;
        QString text;
    };
    const std::vector<Case> cases = {
        {"grid action deleted",
         [](const GridActionPtr& g) { GridDatabase::sharedGridDatabase().deleteAction(*g); },
         {},
         QStringLiteral("Missing Grid Action"),
         QStringLiteral("The last run grid action could not be found.")},
        {"folder gone",
         [&](const GridActionPtr&) { QDir(folder).removeRecursively(); },
         {{QStringLiteral("path"), folder}},
         QStringLiteral("Missing Path"),
         QStringLiteral("The path referenced by this action could not be found.")},
        {"action uninstalled",
         [](const GridActionPtr&) {
             // Only the file goes; the grid action stays in the database, so the rerun gets as far
             // as looking for the bundle.
             QFile::remove(DirectoryLocations::userActionsDirectory() + QStringLiteral("/Vanishing.quorvane"));
         },
         {},
         QStringLiteral("Missing Action Bundle"),
         QStringLiteral("The last run action bundle could not be found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have removed the folder or the action, so both are put back each
        // time.
        QDir().mkpath(folder);
        installRubyAction(QStringLiteral("Vanishing"), QStringLiteral("def clicked\nend\n"));
        const GridActionPtr gridAction = addGridAction(QStringLiteral("Vanishing"), c.options);
        ASSERT_TRUE(gridAction);
        runToCompletion(makeTask(gridAction, QStringLiteral("clicked")));
        // The case before left the button off; a newly run task must turn it on again.
        ASSERT_TRUE(m_controller->rerunLastButton()->isEnabled());
        c.remove(gridAction);
        const size_t alertsBefore = TestEnvironment::alerts().size();
        m_controller->rerunLast();
        // Alerts pile up over the cases, so the count is compared with the one before. It must
        // hold before back() is read.
        ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
        EXPECT_EQ(TestEnvironment::alerts().back().title, c.title);
        EXPECT_EQ(TestEnvironment::alerts().back().text, c.text);
        EXPECT_EQ(TestEnvironment::alerts().back().style, Alert::Style::Informational);
        EXPECT_FALSE(m_controller->rerunLastButton()->isEnabled());
        GridDatabase::sharedGridDatabase().deleteAction(*gridAction);
    }
}

// Whatever a script prints, the log keeps a bounded tail and never lays out a huge line.
TEST_F(DebugConsoleControllerTest, KeepsABoundedTailAndCutsLongLines)
{
    // One long line arriving in pieces, as a flood without line breaks does.
    const QString piece(64 * 1024, QLatin1Char('a'));
    for (int i = 0; i < 48; ++i)
        m_controller->appendDebugOutput(piece, Qt::black);
    m_controller->appendDebugOutput(QStringLiteral("\nnext line\n"), Qt::black);
    // 48 pieces of 65,536 characters make one line of 3,145,728; all beyond the line limit is left
    // out.
    const qsizetype left = 48 * piece.size() - DebugConsoleController::MaximumLineLength;
    // One note gives the total left out over all the pieces, and the line break ends the cut, so
    // the next line is whole.
    EXPECT_EQ(log(), QString(DebugConsoleController::MaximumLineLength, QLatin1Char('a')) +
                         DebugConsoleController::omittedNote(left) + QStringLiteral("\nnext line\n"));

    // Many lines: only the newest are kept.
    m_controller->clear();
    QString lines;
    for (int i = 0; i < DebugConsoleController::MaximumLines + 5000; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    m_controller->appendDebugOutput(lines, Qt::red);
    QPlainTextEdit* edit = m_controller->debugOutput();
    // The final line break opens an empty block, which counts towards the limit too.
    EXPECT_LE(edit->document()->blockCount(), DebugConsoleController::MaximumLines);
    EXPECT_TRUE(log().endsWith(QStringLiteral("line %1\n").arg(DebugConsoleController::MaximumLines + 4999)));

    // Long lines, fewer than the line limit, bounded by their size; fed as a busy script does, with
    // the log written between pieces.
    m_controller->clear();
    // With its line break this is exactly MaximumLineLength characters, so the line itself is one
    // short of the limit and is not cut.
    const QString wide = QString(DebugConsoleController::MaximumLineLength - 1, QLatin1Char('w')) + QLatin1Char('\n');
    const qsizetype count = 3 * DebugConsoleController::MaximumCharacters / wide.size();
    for (qsizetype i = 0; i < count; ++i) {
        m_controller->appendDebugOutput(wide, Qt::black);
        // Reading the log at 0, 50, 100 and so on empties the waiting text, so the limit on the
        // whole log is tested, not the one on waiting text.
        if (i % 50 == 0)
            m_controller->debugOutput();
    }
    m_controller->appendDebugOutput(QStringLiteral("the end\n"), Qt::black);
    EXPECT_LE(m_controller->debugOutput()->document()->characterCount(), DebugConsoleController::MaximumCharacters);
    EXPECT_TRUE(log().endsWith(QStringLiteral("the end\n")));

    // More than the log can take at once: the oldest waiting text is skipped, with a note.
    m_controller->clear();
    // Nothing reads the log in this loop, so about three times the permitted waiting text piles
    // up.
    for (qsizetype i = 0; i < 3 * DebugConsoleController::MaximumPendingCharacters / wide.size(); ++i)
        m_controller->appendDebugOutput(wide, Qt::black);
    m_controller->appendDebugOutput(QStringLiteral("last\n"), Qt::black);
    EXPECT_TRUE(log().contains(QStringLiteral("characters of output skipped]"))) << log().left(200).toStdString();
    EXPECT_TRUE(log().endsWith(QStringLiteral("last\n")));
}
