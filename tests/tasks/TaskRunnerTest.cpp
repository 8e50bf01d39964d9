/*
 * Runs tasks with real child processes and checks what passes between the program and the script:
 * answers, long lines, exit status, signals and cancelling. A test installs its Ruby script as
 * runner.rb, starts a bare task, waits for the end and then reads the console, clipboard,
 * notifications and the files the script left in the scratch folder. The script must be in place
 * before the task runs. Processes live in real time even where the scheduler's clock is fake, so
 * the tests wait for conditions, and use a fixed window where something must not happen.
 */
#include "BundleLocator.h"
#include "HeapRelease.h"
#include "Scheduler.h"
#include "Task.h"
#include "TaskOutputHandler.h"
#include "TaskRunner.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskTestSupport.h"
#include "TasksController.h"
#include "TestEnvironment.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <csignal>

// The runner process contract, checked with stand-in runners: small Ruby scripts put where the
// program looks for "runner.rb", which write exactly the bytes a test needs and report what they
// were answered.
class TaskRunnerContractTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        // The program is pointed at a folder under the test's own home, so the scripts installed
        // here do not touch real resources.
        m_resources = TestEnvironment::home() + QStringLiteral("/resources");
        BundleLocator::setResourcesPath(m_resources);
        // The Ruby scripts read this variable to find the folder for their reports.
        qputenv("QV_SCRATCH", m_scratch.toUtf8());
    }

    // The two lines put ahead of the script matter to each test: sync sends every write to the
    // pipe at once instead of when Ruby's buffer is full, so writes and chunks can be matched, and
    // binmode passes bytes such as \xff unchanged. The function returns void because ASSERT_TRUE
    // needs that.
    void installRunner(const QString& script)
    {
        ASSERT_TRUE(writeText(m_resources + QStringLiteral("/Actions/lib/runner.rb"),
                              QStringLiteral("$stdout.sync = true\n$stdout.binmode\n") + script));
    }

    std::shared_ptr<Task> rawTask(const QString& rubyPath = QString())
    {
        auto actionFile = std::make_shared<ActionFile>();
        actionFile->setActionName(QStringLiteral("Raw"));
        actionFile->setTaskPath(m_scratch + QStringLiteral("/raw.rb"));
        actionFile->setRubyPath(rubyPath);
        std::shared_ptr<Task> task = Task::create();
        task->setActionFile(actionFile);
        task->setEvent(QStringLiteral("clicked"));
        return task;
    }

    // Trimming drops the line feed that a shell's echo leaves, so the rest can be read as a
    // number.
    QString scratch(const QString& name) const { return readText(m_scratch + QLatin1Char('/') + name).trimmed(); }

    QString m_resources;
};

namespace {
// Ruby: the number of acknowledgements that arrive within `seconds`.
const char* kAckCounter = R"(
def acks_within(seconds)
  count = 0
  deadline = Time.now + seconds
  loop do
    left = deadline - Time.now
    break if left <= 0
    break unless IO.select([$stdin], nil, nil, left)
    line = $stdin.gets or break
    count += 1 if line == "Command Processed\n"
  end
  count
end
)";
} // namespace

// An answer belongs to a chunk, not to a command, and this test counts the answers from the
// script's side.
TEST_F(TaskRunnerContractTest, AnswersEachChunkOnceAndNoChunkShorterThanTwoBytes)
{
    // acks_within keeps listening for the full second, so a surplus answer would be counted too.
    // The first write gets 1, the single line feed is one byte long and gets 0, and two commands
    // in one write get 1 together, hence "1,0,1". The counts are saved before the last command,
    // whose answer is not part of them.
    installRunner(QString::fromLatin1(kAckCounter) + QStringLiteral(R"(
counts = []
$stdout.write("Begin_Message: one\n"); counts << acks_within(1.0)
$stdout.write("\n"); counts << acks_within(1.0)
$stdout.write("Begin_Message: two\nProgress: 50\n"); counts << acks_within(1.0)
File.write(File.join(ENV['QV_SCRATCH'], 'acks'), counts.join(','))
$stdout.write("Text: 0\n"); acks_within(1.0)
)"));
    const QVariantMap info = runToCompletion(rawTask());
    EXPECT_EQ(scratch(QStringLiteral("acks")), QStringLiteral("1,0,1"));
    EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
    EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), QStringLiteral("0"));
    EXPECT_EQ(m_console.textIn(Qt::black).count(QStringLiteral("Begin_Message: ")), 2);
}

TEST_F(TaskRunnerContractTest, ALineLongerThanThePipeIsHandledWhole)
{
    // The line is over 300,000 bytes, more than the 64 KiB a Linux pipe holds by default, so it
    // arrives in several reads that have to be joined.
    installRunner(QStringLiteral(R"(
$stdout.write("Text: " + ("0123456789" * 30_000) + "\n")
sleep 0.5
)"));
    runToCompletion(rawTask());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0123456789").repeated(30000));
    // A piece taken for a line of its own would have no command word and would appear in red.
    EXPECT_TRUE(m_console.textIn(Qt::red).isEmpty());
}

// The Text line is 10,000,007 bytes long and is written in 15 pieces of at most 700,000. The
// script waits for an answer after each piece, so a chunk must be answered even while its line is
// still incomplete; otherwise the script would hang.
TEST_F(TaskRunnerContractTest, LinesOfMegabytesAreHandledWholeAndInOrder)
{
    // Long lines are split off the main thread; what follows them waits its turn, the process's end too.
    installRunner(QStringLiteral(R"(
$stdout.write("Begin_Message: first\n"); $stdin.gets
$stdout.write("URL_Title: " + ("t" * 3_000_000) + "\nBegin_Message: second\n"); $stdin.gets
line = "Text: " + ("a" * 10_000_000) + "\n"
(0...line.bytesize).step(700_000) { |at| $stdout.write(line.byteslice(at, 700_000)); $stdin.gets }
$stdout.write("Save_Value_Name: " + ("n" * 200_000) + "\n")
exit 3
)"));
    const QVariantMap info = runToCompletion(rawTask());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(10'000'000, QLatin1Char('a')));
    const QString commands = m_console.textIn(Qt::black);
    // indexOf gives -1 for a missing text. Requiring first to be at least 0 and the others to rise
    // from it rules that out for all four.
    const qsizetype first = commands.indexOf(QStringLiteral("Begin_Message: first\n"));
    const qsizetype title = commands.indexOf(QStringLiteral("URL_Title: ttt"));
    const qsizetype second = commands.indexOf(QStringLiteral("Begin_Message: second\n"));
    const qsizetype text = commands.indexOf(QStringLiteral("Text: aaa"));
    EXPECT_TRUE(first >= 0 && first < title && title < second && second < text) << first << title << second << text;
    EXPECT_TRUE(
        commands.contains(QStringLiteral("URL_Title: ") + QString(3'000'000, QLatin1Char('t')) + QLatin1Char('\n')));
    // The last line was handled before the end of the process was taken up.
    EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Save_Value_Name"));
    EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString().size(), 200'000);
    const auto statuses = posted(QStringLiteral("QVTaskShowExitStatus"));
    ASSERT_FALSE(statuses.isEmpty());
    // The script ends with exit 3, which makes the last report a failure although a Text result
    // was delivered.
    EXPECT_EQ(statuses.last().userInfo.value(QStringLiteral("success")).toInt(), 0);
}

TEST_F(TaskRunnerContractTest, ALineThatIsNotUtf8IsDroppedAndItsNeighboursKept)
{
    // The byte \xff cannot occur in valid UTF-8. It spoils its own line, while the line after it
    // in the same write must still be read.
    installRunner(QStringLiteral(R"(
$stdout.write("bad \xff line\nText: fine\n")
sleep 0.3
)"));
    runToCompletion(rawTask());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("fine"));
    // The dropped line is not echoed in any colour.
    EXPECT_FALSE(m_console.text().contains(QStringLiteral("bad")));
}

TEST_F(TaskRunnerContractTest, AScriptThatStopsReadingNeverStallsTheProgram)
{
    // With its input closed the script can take no answers, yet it goes on to write 3000 lines.
    // The program must keep reading although its own writes have nowhere to go.
    installRunner(QStringLiteral(R"(
$stdin.close
3000.times { |i| $stdout.write("line #{i}\n"); sleep 0.0002 if i % 50 == 0 }
$stdout.write("Text: done\n")
)"));
    runToCompletion(rawTask());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("done"));
    // Numbering starts at 0, so 2999 is the last line; finding it shows that the output was read
    // to the end.
    EXPECT_TRUE(m_console.textIn(Qt::red).contains(QStringLiteral("line 2999\n")));
    // Answers that cannot be delivered do not make the task a failure, so the console stays
    // hidden.
    EXPECT_EQ(m_console.shown, 0);
}

// One way for a script to end, and whether the task then counts as failed.
struct EndCase {
    const char* name;
    const char* script;
    bool failed;
};

TEST_F(TaskRunnerContractTest, ExitStatusAndSignalsDecideFailure)
{
    // In the TERM case the script sleeps after signalling itself, so that it cannot reach a normal
    // end with status 0 before the signal takes effect.
    const std::vector<EndCase> cases = {
        {"exit 0", "$stdout.write(\"Text: 0\\n\"); $stdin.gets; exit 0", false},
        {"exit 1", "exit 1", true},
        {"killed by a signal", "Process.kill('KILL', Process.pid)", true},
        {"terminated by a signal", "Process.kill('TERM', Process.pid); sleep 5", true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Notifications and the count of console openings add up over the test, so both are reset
        // before each case.
        m_posted.clear();
        m_console.shown = 0;
        installRunner(QString::fromLatin1(c.script));
        auto task = rawTask();
        runToCompletion(task);
        EXPECT_EQ(m_console.shown, c.failed ? 1 : 0);
        const auto statuses = posted(QStringLiteral("QVTaskShowExitStatus"));
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_EQ(statuses.last().userInfo.value(QStringLiteral("success")).toInt(), c.failed ? 0 : 1);
        // Checked against the same flag as the rest: a failing end sends the finish notification,
        // while the clean exit after "Text: 0" does not.
        EXPECT_EQ(task->taskRunner()->taskOutputHandler()->hasSentFinishNotification(), c.failed);
    }
}

TEST_F(TaskRunnerContractTest, AnInterpreterThatCannotStartFailsTheTaskAndCompletesIt)
{
    // The runner file exists, so the missing interpreter is the one thing that can go wrong.
    installRunner(QStringLiteral("exit 0"));
    auto task = rawTask(QStringLiteral("/nonexistent/bin/ruby"));
    const QVariantMap info = runToCompletion(task);
    EXPECT_EQ(m_console.shown, 1);
    EXPECT_TRUE(m_console.textIn(Qt::red).contains(QStringLiteral("/nonexistent/bin/ruby")));
    EXPECT_TRUE(task->taskRunner()->taskOutputHandler()->taskFailed());
    // The process never wrote anything, so there is no last command to report.
    EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QString());
    // The task may leave the controller after its finish has been reported, so this is waited for
    // before the completion notices are counted.
    EXPECT_TRUE(TestEnvironment::waitUntil([] { return !TasksController::sharedTasksController().hasTasks(); }));
    EXPECT_EQ(postedNames().filter(QStringLiteral("QVAllTasksCompleted")).size(), 1);
}

TEST_F(TaskRunnerContractTest, AMissingRunnerIsReportedAndTheTaskStillCompletes)
{
    // No runner is installed here, so the search for runner.rb in the resources folder fails.
    auto task = rawTask();
    runToCompletion(task);
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts()[0].title, QStringLiteral("Failed to launch task"));
    EXPECT_EQ(
        TestEnvironment::alerts()[0].text,
        QStringLiteral("Could not find runner.rb at at '%1/Actions/lib/runner.rb'\n\nYou should re-install Quorvane.")
            .arg(m_resources));
    EXPECT_TRUE(TestEnvironment::waitUntil([] { return !TasksController::sharedTasksController().hasTasks(); }));
}

namespace {
// Tells from /proc whether a process has ended, for processes that are not children of the test
// and so cannot be waited for.
bool processIsGone(qint64 pid)
{
    // A child the test cannot reap may linger as a zombie: that counts as gone.
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    // Without a process there is no stat file, and the text read is empty.
    if (stat.isEmpty())
        return true;
    // The command name stands in parentheses and may itself contain blanks or a closing one, so
    // the last parenthesis is the reliable mark. In "123 (sleep) Z 1" the state letter is two
    // characters after it, here Z for a zombie. If there is no parenthesis the index is -1 and the
    // process counts as alive.
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    return close > 0 && stat.mid(close + 2, 1) == QLatin1String("Z");
}
} // namespace

TEST_F(TaskRunnerContractTest, CancellingStopsTheScriptAndWhatItStartedWithoutFailing)
{
    installRunner(QStringLiteral(R"(
child = Process.spawn('sleep', '60')
File.write(File.join(ENV['QV_SCRATCH'], 'child'), child.to_s)
$stdout.write("Begin_Message: waiting\n")
$stdin.gets
Process.wait(child)
exit 3
)"));
    auto task = rawTask();
    task->run();
    // The row appears with Begin_Message, which the script writes after saving the child's number,
    // so that file is complete once this wait ends.
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return task->taskRunner()->taskOutputHandler()->taskStatus() != nullptr; }));
    const qint64 child = scratch(QStringLiteral("child")).toLongLong();
    ASSERT_GT(child, 0);
    const auto row = task->taskRunner()->taskOutputHandler()->taskStatus();
    // Cancelling starts at the row, as a user would do it, and both the row and the runner must
    // show it at once.
    row->cancel();
    EXPECT_TRUE(row->taskFinishing());
    EXPECT_TRUE(task->taskRunner()->taskCancelled());
    ASSERT_TRUE(waitForFinish(task.get()));
    // The child would sleep for 60 seconds by itself; its end shows that the cancel reached more
    // than the runner.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return processIsGone(child); }));
    EXPECT_EQ(m_console.shown, 0);
    EXPECT_FALSE(task->taskRunner()->taskOutputHandler()->hasSentFinishNotification());
    const auto statuses = posted(QStringLiteral("QVTaskShowExitStatus"));
    // Exactly one report, and not a success: the end of the process must not add a second one.
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0].userInfo.value(QStringLiteral("success")).toInt(), 0);
    // The cancelled row is gone at once, without fading.
    EXPECT_EQ(TaskStatusController::sharedTaskStatusController().getTaskPosition(row.get()), -1);
}

TEST_F(TaskRunnerContractTest, CancelKillsWhatIgnoresTheTerminationSignalAfterTheGracePeriod)
{
    // The grace period runs on this clock, so the forced kill cannot come before the advance
    // further down, however long the real processes take.
    Scheduler::shared().useFakeClock(true);
    installRunner(QStringLiteral(R"(
shell = Process.spawn('sh', '-c', %q(trap '' TERM; sleep 1003 & echo $! > "$0"; wait),
                      File.join(ENV['QV_SCRATCH'], 'grandchild'))
File.write(File.join(ENV['QV_SCRATCH'], 'child'), shell.to_s)
$stdout.write("Begin_Message: waiting\n")
$stdin.gets
Process.wait(shell)
)"));
    auto task = rawTask();
    task->run();
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return task->taskRunner()->taskOutputHandler()->taskStatus() != nullptr; }));
    // The shell writes this file after its trap is set, so from here on TERM is ignored by the
    // shell and by the sleep, which inherits that setting. Cancelling earlier could end them too
    // soon.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !scratch(QStringLiteral("grandchild")).isEmpty(); }));
    // The process number is read while the runner is alive, as it is needed after the runner has
    // ended.
    const qint64 runner = task->taskRunner()->processId();
    const qint64 child = scratch(QStringLiteral("child")).toLongLong();
    const qint64 grandchild = scratch(QStringLiteral("grandchild")).toLongLong();
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);

    task->taskRunner()->cancelTask();
    // The runner ends on the signal; the two that ignore it live on until the grace period is over.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return processIsGone(runner); }));
    // An absence window: the signal reached the whole group when the runner ended on it, and nothing
    // may end the other two before the grace period, which the fake clock holds back.
    TestEnvironment::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(processIsGone(child));
    EXPECT_FALSE(processIsGone(grandchild));
    // Moves the clock to the end of the grace period, when the processes that ignored the first
    // signal are killed.
    Scheduler::shared().advance(TaskRunner::CancelGracePeriod);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return processIsGone(child) && processIsGone(grandchild); }, 3000));
    // Completed as a cancel: no failure.
    EXPECT_EQ(m_console.shown, 0);
    // If the kill did not happen, the sleep would outlive the test by more than a quarter of an
    // hour, so whatever is left is ended here.
    for (qint64 pid : {child, grandchild}) {
        if (!processIsGone(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

TEST_F(TaskRunnerContractTest, ALineOverTheLimitFailsTheTaskAndStopsTheScript)
{
    // Twenty pieces of 1,048,576 bytes without a line feed make 20 MiB, over the limit of 16 MB,
    // so the limit has to work on a line that has not ended. The long sleep keeps the script from
    // ending by itself: the task finishes because it is stopped.
    installRunner(QStringLiteral(R"(
$stdout.write("Begin_Message: flooding\n")
$stdin.gets
piece = 'x' * (1 << 20)
20.times { $stdout.write(piece) }
sleep 1003
)"));
    auto task = rawTask();
    task->run();
    ASSERT_TRUE(waitForFinish(task.get()));
    EXPECT_TRUE(m_console.textIn(QColor(Qt::red))
                    .contains(QStringLiteral("The script wrote a line longer than 16 MB; the task was stopped.")))
        << m_console.textIn(QColor(Qt::red)).left(300).toStdString();
    // The line itself never reaches the console.
    EXPECT_FALSE(m_console.text().contains(QStringLiteral("xxxxxxxxxx")));
    EXPECT_TRUE(task->taskRunner()->taskOutputHandler()->taskFailed());
    EXPECT_EQ(m_console.shown, 1);
    const auto statuses = posted(QStringLiteral("QVTaskShowExitStatus"));
    // Going over the limit and the end of the stopped process must together give one report.
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0].userInfo.value(QStringLiteral("success")).toInt(), 0);
}

TEST_F(TaskRunnerContractTest, FinishedComesBeforeAllCompletedAndTheFileIsGone)
{
    installRunner(QStringLiteral("$stdout.write(\"Text: 0\\n\"); $stdin.gets"));
    auto first = rawTask();
    auto second = rawTask();
    first->run();
    second->run();
    // The path is taken while the task is running, to check that the file exists now and is gone
    // at the end.
    const QString firstPath = first->taskDescriptionPath();
    ASSERT_TRUE(QFileInfo::exists(firstPath));
    ASSERT_TRUE(waitForFinish(first.get()));
    ASSERT_TRUE(waitForFinish(second.get()));
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return !TasksController::sharedTasksController().hasTasks(); }));
    // Other notifications are filtered out. The remaining order shows that the completion of all
    // tasks is posted once, after both tasks have finished, and not when the first one ends.
    QStringList order;
    for (const QString& name : postedNames()) {
        if (name == QLatin1String("QVTaskFinished") || name == QLatin1String("QVAllTasksCompleted"))
            order << name;
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("QVTaskFinished"), QStringLiteral("QVTaskFinished"),
                                  QStringLiteral("QVAllTasksCompleted")}));
    EXPECT_FALSE(QFileInfo::exists(firstPath));
}

// The allocator keeps what a large output went through: once such a task has ended, the heap is given
// back to the system; a task with little output leaves it alone.
TEST_F(TaskRunnerContractTest, ATaskWithLargeOutputGivesTheHeapBackOnceItEnds)
{
    // The second script writes 2,000 lines of 1,000 bytes, 2,000,000 in all, and the third a
    // single line of 3,000,000. Both must release, so the amount counts and not the length of a
    // line.
    const struct {
        const char* script;
        bool releases;
    } cases[] = {
        {"$stdout.write(\"Begin_Message: small\\n\")\n", false},
        {"$stdout.write((('x' * 999) + \"\\n\") * 2_000)\n", true},
        {"$stdout.write(\"Text: \" + ('r' * 3_000_000) + \"\\n\")\n", true},
    };
    for (const auto& c : cases) {
        installRunner(QString::fromLatin1(c.script));
        // The counter runs on across the cases, so each case compares with its value before the
        // run.
        const int before = HeapRelease::releaseCount();
        runToCompletion(rawTask());
        // The heap is given back on a later turn of the event loop, once the task is freed.
        TestEnvironment::waitUntil([&] { return HeapRelease::releaseCount() > before; }, 300);
        // Where no release is expected, the wait above has run its full 300 milliseconds, which
        // gives a wrong release time to show up.
        EXPECT_EQ(HeapRelease::releaseCount() > before, c.releases) << c.script;
    }
}
