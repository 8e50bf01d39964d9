// The script runner and the internal actions, driven as the program drives them: a real ruby process
// with the runner, a task description file, and "Command Processed" after every chunk.

#include "BundleLocator.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <utility>
#include <vector>

// Readable failure messages for the Qt values compared below.
void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[' << value.join(QStringLiteral(" | ")).toStdString() << ']';
}

// QMap iterates in key order, so two printed trees list their paths in the same order and can be
// compared line by line.
void PrintTo(const QMap<QString, QString>& tree, std::ostream* os)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        *os << "\n  " << it.key().toStdString() << " = " << it.value().toStdString();
}

namespace {

// Stands in relayed plain output where a colon and an ordinary space would otherwise be.
// expectLockstep() takes ": " as the mark of a command, so a relayed line in this form does not
// count as one.
const QString kNoBreakColon = QStringLiteral(":\u00A0");

// Works in one pass over the input, so a backslash it adds is never escaped again. The five
// characters a"b\c become a\"b\\c. Replacing one kind of character after another would have to
// treat backslashes first to give the same result.
QString escaped(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One task as a test states it. The variables are a list of pairs and not a map, so they are
// written in the order given and a key could appear twice.
struct TaskDescription {
    QString action;
    QString event = QStringLiteral("clicked");
    std::vector<std::pair<QString, QString>> variables;
    QStringList items;

    // The file the program writes: quoted fields with backslash, quote, CR and LF escaped.
    QByteArray text() const
    {
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside the action path would be taken for the place of the event.
        QString text = QStringLiteral("ACTION: \"%1\"\nEVENT: \"%2\"\n").arg(escaped(action), escaped(event));
        for (const auto& [key, value] : variables)
            text += QStringLiteral("VARIABLE: \"%1\" \"%2\"\n").arg(escaped(key), escaped(value));
        // The text ends without a line break in both forms: the ITEMS line never gets one, and
        // without items the break after the last VARIABLE or EVENT line is cut off.
        if (items.isEmpty()) {
            text.chop(1);
        } else {
            text += QStringLiteral("ITEMS:");
            for (const QString& item : items)
                text += QStringLiteral(" \"%1\"").arg(escaped(item));
        }
        return text.toUtf8();
    }
};

// What the program's side saw of one run. A chunk is the result of one read from the merged
// output, so its boundaries show whether the runner paused between lines.
struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    QList<QByteArray> chunks;
    int acknowledgements = 0;

    // Cuts one line break from the end of each chunk before splitting, so "a\nb\n" gives a and b
    // without an empty third line. Chunks are split one by one: a line torn across two chunks
    // shows up as two entries.
    QStringList lines() const
    {
        QStringList lines;
        for (const QByteArray& chunk : chunks)
            lines += QString::fromUtf8(chunk.endsWith('\n') ? chunk.chopped(1) : chunk).split(QLatin1Char('\n'));
        return lines;
    }
    // The check comes first because constLast() must not be called on an empty list. Any chunk
    // gives at least one line, so one chunk is enough.
    QString lastLine() const { return chunks.isEmpty() ? QString() : lines().constLast(); }
};

// Creates missing parent folders and replaces earlier contents. ASSERT_TRUE needs a void function
// and leaves just this helper: the failure is recorded, but the calling test goes on. The file is
// flushed and closed when `file` goes out of scope, before a process is started that reads it.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

void writeScript(const QString& path, const QByteArray& body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file and an empty one both give an empty array. Tests that poll for a file written by
// another process use this as "not there yet".
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below `root`, hidden ones included: path -> contents ("" for folders, whose
// paths end in "/").
QMap<QString, QString> snapshot(const QString& root)
{
    QMap<QString, QString> tree;
    // Hidden brings in names with a leading dot, and System brings in broken links and special
    // files on Unix, so leftovers of either kind make a comparison fail.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // The slash at the end keeps an empty folder "a/" apart from an empty file "a", which
        // would otherwise both be "a" with empty contents.
        if (it.fileInfo().isDir())
            tree.insert(relative + QLatin1Char('/'), QString());
        else
            tree.insert(relative, QString::fromUtf8(readFile(path)));
    }
    return tree;
}

class RunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_home = TestEnvironment::home();
        m_bin = m_home + QStringLiteral("/bin");
        QDir().mkpath(m_bin);
    }

    // Plays the program's side of the runner contract and answers every chunk of two bytes or more.
    RunResult run(const TaskDescription& task) { return run(task.text()); }

    // Writes the description, starts the runner on it and collects its output until it ends.
    // Reading and answering both happen in event handlers, so the wait below has to keep the event
    // loop turning; a blocking wait would leave the runner without its answers. Taking raw bytes
    // lets a test pass a description that TaskDescription would never produce.
    RunResult run(const QByteArray& description)
    {
        const QString taskPath = m_home + QStringLiteral("/task-12345");
        writeFile(taskPath, description);
        const QString lib = BundleLocator::pathForResource(QStringLiteral("Actions/lib"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NSUnbufferedIO"), QStringLiteral("NO"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("RUBYOPT"), QStringLiteral("-Ku"));
        environment.insert(QStringLiteral("PYTHON_PATH"), QStringLiteral("python3"));
        environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QUORVANE_BIN_DIR"), m_bin);
        environment.insert(QStringLiteral("PATH"),
                           m_bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        // Applied last so that a test can override a value set above, as the missing interpreter
        // test does with PYTHON_PATH.
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            environment.insert(it.key(), it.value());

        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(lib);
        // Both streams share one pipe, so error output keeps its place among the lines of standard
        // output. With separate channels their order would be lost.
        process.setProcessChannelMode(QProcess::MergedChannels);
        RunResult result;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
            const QByteArray chunk = process.readAllStandardOutput();
            result.chunks.append(chunk);
            if (chunk.size() < 2)
                return;
            // Answered on a later turn of the event loop, as after handling the chunk: a runner that
            // did not wait would get its lines merged into one chunk.
            QTimer::singleShot(0, &process, [&] {
                // The process can end between the read and this later turn. Such a chunk stays
                // uncounted, which makes expectLockstep() fail: the runner has to wait for the
                // answer to its last line too.
                if (process.state() == QProcess::Running) {
                    process.write("Command Processed\n");
                    ++result.acknowledgements;
                }
            });
        });
        process.start(QStandardPaths::findExecutable(QStringLiteral("ruby")),
                      {lib + QStringLiteral("/runner.rb"), taskPath});
        EXPECT_TRUE(process.waitForStarted());
        // After 30 seconds the run counts as hung. The process is killed and collected here so
        // that the exit values below can be read and nothing is left running.
        if (!TestEnvironment::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            ADD_FAILURE() << "the runner did not end";
            process.kill();
            process.waitForFinished();
        }
        // Output that no handler picked up before the end. It joins the chunks without an
        // acknowledgement, so expectLockstep() reports it.
        const QByteArray rest = process.readAllStandardOutput();
        if (!rest.isEmpty())
            result.chunks.append(rest);
        result.exitCode = process.exitCode();
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        return result;
    }

    // Every chunk is whole lines; a command is alone in its chunk (plain output may share one), and
    // every chunk was answered before the runner went on.
    static void expectLockstep(const RunResult& result)
    {
        // Relayed text carries the no-break colon, so ": " in a chunk means a command. "Progress:
        // 1\nProgress: 2\n" fails, since it has two line breaks and a command, while "a\nb\n"
        // passes as plain output.
        for (const QByteArray& chunk : result.chunks) {
            EXPECT_TRUE(chunk.size() >= 2 && chunk.endsWith('\n'))
                << "not whole lines: [" << chunk.toStdString() << "]";
            EXPECT_TRUE(chunk.count('\n') == 1 || !chunk.contains(": "))
                << "a command shares its chunk: [" << chunk.toStdString() << "]";
        }
        // A chunk of one byte is never answered, and neither is one whose sender has already
        // ended, so either makes the two counts differ.
        EXPECT_EQ(result.acknowledgements, result.chunks.size());
        EXPECT_FALSE(result.crashed);
    }

    QString internalAction(const QString& name) const
    {
        return BundleLocator::pathForResource(QStringLiteral("Actions/%1.quorvane").arg(name));
    }

    QString m_home;
    QString m_bin;
    // Extra variables for the runner's process, laid over the standard set in run().
    QMap<QString, QString> m_environment;
};

// ---------------------------------------------------------------------------------------------------
// Ruby and Python actions through the same runner.

struct Language {
    // Becomes a part of the test name, so it may hold just letters, digits and underscores.
    const char* name;
    // Path below the fixtures folder. Both fixtures get the same scenario names, so that each test
    // can ask the same of both languages.
    const char* fixture;
    const char* sourceFile; // as it appears in a backtrace
};

const Language kLanguages[] = {
    {"Ruby", "runner/Ruby Probe.quorvane", "Ruby Probe.quorvane"},
    {"Python", "runner/Python Probe.qvbundle", "action.py"},
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const Language& language, std::ostream* os)
{
    *os << language.name;
}

std::string languageName(const testing::TestParamInfo<Language>& info)
{
    return info.param.name;
}

class RunnerProbe : public RunnerTest, public testing::WithParamInterface<Language> {
protected:
    // The scenario variable tells the fixture what to do. Tests that need more variables append
    // them to the returned task.
    TaskDescription probe(const QString& scenario, const QString& event = QStringLiteral("clicked")) const
    {
        TaskDescription task;
        task.action = TestEnvironment::fixturesPath() + QLatin1Char('/') + QLatin1String(GetParam().fixture);
        task.event = event;
        task.variables = {{QStringLiteral("scenario"), scenario}};
        return task;
    }
};

TEST_P(RunnerProbe, RelaysPlainOutputAndChildOutputBetweenCommandsInOrder)
{
    const RunResult result = run(probe(QStringLiteral("relay")));

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    // The lines with the no-break colon and the "Begin_Message" line with a plain space show the
    // difference between relayed text and a command. The 2500 x come back as lines of 1000, 1000
    // and 500, and "Text: 0" closes the run.
    const QStringList expected = {
        QStringLiteral("stdout") + kNoBreakColon + QStringLiteral("plain"),
        QStringLiteral("stderr line"),
        QStringLiteral("child") + kNoBreakColon + QStringLiteral("out"),
        QStringLiteral("child err"),
        QStringLiteral("Begin_Message: first[;nsecond"),
        QStringLiteral("Progress: 50"),
        QString(1000, QLatin1Char('x')),
        QString(1000, QLatin1Char('x')),
        QString(500, QLatin1Char('x')),
        QStringLiteral("unterminated"),
        QStringLiteral("Text: 0"),
    };
    EXPECT_EQ(result.lines(), expected);
}

TEST_P(RunnerProbe, KeepsTheLockstepWhileAChildWritesAtTheSameTime)
{
    const RunResult result = run(probe(QStringLiteral("busy")));

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    QStringList childLines;
    QStringList commands;
    // How the child's lines fall between the commands depends on timing, so the output is sorted
    // into two lists. Within each list the order is fixed: 200 child lines, and 50 progress
    // commands followed by "Text: 0". A lost, doubled or torn line changes one of them.
    for (const QString& line : result.lines())
        (line.startsWith(QLatin1String("child line")) ? childLines : commands) += line;
    QStringList expectedChild;
    for (int i = 0; i < 200; ++i)
        expectedChild += QStringLiteral("child line %1").arg(i);
    QStringList expectedCommands;
    for (int i = 0; i < 50; ++i)
        expectedCommands += QStringLiteral("Progress: %1").arg(i);
    expectedCommands += QStringLiteral("Text: 0");
    EXPECT_EQ(childLines, expectedChild);
    EXPECT_EQ(commands, expectedCommands);
}

TEST_P(RunnerProbe, TextWithQuotesBackslashesAndLineBreaksReachesTheScriptUnchanged)
{
    const QString out = m_home + QStringLiteral("/echo.out");
    TaskDescription task = probe(QStringLiteral("echo"), QStringLiteral("dragged"));
    task.variables.emplace_back(QStringLiteral("out"), out);
    // The second line of this value looks like a VARIABLE line. If its line break were not
    // escaped, the description would gain a variable named "forged". The backslash at the very end
    // would otherwise escape the closing quote.
    task.variables.emplace_back(QStringLiteral("text"),
                                QStringLiteral("say \"hi\"\\ then\nVARIABLE: \"forged\" \"yes\"\r\nend\\"));
    task.variables.emplace_back(QStringLiteral("key \" with \\ quote"), QStringLiteral("Grüße – 日本"));
    task.variables.emplace_back(QStringLiteral("empty"), QString());
    // Items go through the same escaping as variables: one imitates an ITEMS line, one ends in a
    // backslash and one consists of nothing but line breaks.
    task.items = {QStringLiteral("dropped \"text\"\nITEMS: \"forged\""), QStringLiteral("ends in a backslash\\"),
                  QStringLiteral("\r\n")};

    const RunResult result = run(task);

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    // The order in which the echo scenario writes its fields: event, action, the items, an empty
    // field that ends the items, then key and value of each variable.
    QStringList expected = {task.event, task.action};
    expected += task.items;
    expected += QString();
    // The variables are expected sorted by key, not in the order of the description, and QMap
    // gives that order.
    QMap<QString, QString> sorted;
    for (const auto& [key, value] : task.variables)
        sorted.insert(key, value);
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        expected += {it.key(), it.value()};
    // The values contain line breaks, so NUL separates the fields. The NUL after the last field
    // makes split() return one more, empty entry, which is taken off before comparing. A missing
    // output file also gives a single empty entry, and then the comparison below fails.
    QStringList received = QString::fromUtf8(readFile(out)).split(QChar(0));
    ASSERT_EQ(received.takeLast(), QString()) << "every field ends with NUL";
    EXPECT_EQ(received, expected);
}

TEST_P(RunnerProbe, UncaughtErrorRelaysItsBacktraceAndExitsWithOne)
{
    const RunResult result = run(probe(QStringLiteral("raise")));

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 1);
    const QString all = result.lines().join(QLatin1Char('\n'));
    // The error message comes through as relayed text, with the no-break colon. The file name and
    // "deeper" show that the backtrace arrived with it.
    EXPECT_TRUE(all.contains(QStringLiteral("probe failed") + kNoBreakColon + QStringLiteral("on purpose")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String(GetParam().sourceFile))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("deeper"))) << all.toStdString();
    for (const QString& line : result.lines())
        EXPECT_FALSE(line.startsWith(QLatin1String("Text: "))) << "a failed run reports no result";
}

namespace {
// Gone, or a zombie that its parent has not collected yet.
bool processIsGone(qint64 pid)
{
    // In /proc/<pid>/stat the state follows the command name, which stands in parentheses and may
    // itself contain spaces and parentheses. Searching for the last ')' finds the true end: for
    // "12 (a) b) Z 1" the state is the Z two characters after it. A file that cannot be opened
    // counts as a process that is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}
} // namespace

// The program's side as the program sets it up: the runner leads its own process group and reads the
// acknowledgements from a socket. When the program goes away (killed, so nothing could stop the
// script), its end of the socket closes and the runner ends with every process of its group, a
// child that ignores the termination signal included.
TEST_P(RunnerProbe, EndsWithItsWholeGroupWhenTheProgramGoesAway)
{
    const QString out = m_home + QStringLiteral("/linger");
    TaskDescription task = probe(QStringLiteral("linger"));
    task.variables.push_back({QStringLiteral("out"), out});
    const QString taskPath = m_home + QStringLiteral("/task-23456");
    writeFile(taskPath, task.text());
    const QString lib = BundleLocator::pathForResource(QStringLiteral("Actions/lib"));

    // Close-on-exec keeps both ends from leaking into the runner. If it inherited ends[0], closing
    // that end here would not end the stream, because the runner itself would still hold it open.
    // The copy that dup2() makes as standard input does not carry the flag.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int childEnd = ends[1];
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("PYTHON_PATH"), QStringLiteral("python3"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(lib);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Keeps QProcess from creating its own input pipe; the modifier below then puts the socket in
    // place of the null device.
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where just async-signal-safe calls are allowed.
    // Making the child the leader of a new group keeps the test process out of it, so a signal to
    // the whole group does not reach the test.
    process.setChildProcessModifier([childEnd] {
        ::setpgid(0, 0);
        ::dup2(childEnd, STDIN_FILENO);
    });
    QByteArray output;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        output += chunk;
        // Answered at once, since this test does not check the lockstep. The length 18 is the 17
        // visible characters and the line break, without the terminating NUL. MSG_NOSIGNAL turns a
        // write to a closed peer into an error instead of a SIGPIPE that would end the test
        // program.
        if (chunk.size() >= 2 && ends[0] >= 0)
            (void)::send(ends[0], "Command Processed\n", 18, MSG_NOSIGNAL);
    });
    process.start(QStandardPaths::findExecutable(QStringLiteral("ruby")),
                  {lib + QStringLiteral("/runner.rb"), taskPath});
    ::close(childEnd);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return output.contains("Begin_Message: lingering"); }, 30000))
        << output.toStdString();
    // The grandchild's process number arrives in a file of its own, so the message above does not
    // yet mean that it has been written.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !readFile(out + QStringLiteral(".grandchild")).isEmpty(); }));
    const QList<QByteArray> pids = readFile(out).split(' ');
    ASSERT_EQ(pids.size(), 2);
    const QList<qint64> processes = {pids[0].toLongLong(), pids[1].toLongLong(),
                                     readFile(out + QStringLiteral(".grandchild")).trimmed().toLongLong()};
    // All three have to be alive before the socket is closed; otherwise finding them gone later
    // would prove nothing.
    for (qint64 pid : processes)
        ASSERT_FALSE(processIsGone(pid)) << pid;

    ::close(ends[0]);
    // The output handler checks this value, so it no longer sends to a closed descriptor or to
    // another one that has got the same number.
    ends[0] = -1;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return std::all_of(processes.begin(), processes.end(), processIsGone); }, 3000));
    // After a failed expectation, the processes still alive are killed here, so that they do not
    // outlast the test.
    for (qint64 pid : processes) {
        if (!processIsGone(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    process.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Languages, RunnerProbe, testing::ValuesIn(kLanguages), languageName);

// How a run ends, per event: the last line the program sees and the exit status.
struct Ending {
    // The expected end of a run for one event and scenario. An empty lastLine means that the run
    // gives no output at all, as with the scenario that exits with status 3.
    const char* name;
    const char* event;
    const char* scenario;
    const char* lastLine;
    int exitCode;
};

// The "exit" event shares its name with a built-in of both Ruby and Python. Calling that would end
// the run quietly with status 0, so status 1 and the message show that the event was not looked up
// among built-in names.
const Ending kEndings[] = {
    {"ClickWithoutResultEndsWithText", "clicked", "silent", "Text: 0", 0},
    {"DragWithResultSendsNoSecondText", "dragged", "result", "Text: the result", 0},
    {"ExitStatusIsKeptAndNoResultAdded", "clicked", "exit", "", 3},
    {"AuthorizeAnswersWithItsResult", "authorize", "", "Result: frob-42", 0},
    {"ErrorIsNotFollowedByTheResult", "get_token", "", "Error: denied", 0},
    {"NoResultAddsNothing", "test_connection", "", "Alert: connected", 0},
    {"UnknownEventCallsNothing", "exit", "silent", "Unknown event \"exit\"", 1},
};

void PrintTo(const Ending& ending, std::ostream* os)
{
    *os << ending.name;
}

// Takes pairs of a language and an ending, so each ending has to hold for both: 2 languages and 7
// endings make 14 runs.
class RunnerEnding : public RunnerTest, public testing::WithParamInterface<std::tuple<Language, Ending>> {};

TEST_P(RunnerEnding, LastLineAndExitStatus)
{
    const auto& [language, ending] = GetParam();
    TaskDescription task;
    task.action = TestEnvironment::fixturesPath() + QLatin1Char('/') + QLatin1String(language.fixture);
    task.event = QLatin1String(ending.event);
    task.variables = {{QStringLiteral("scenario"), QLatin1String(ending.scenario)}};

    const RunResult result = run(task);

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, ending.exitCode);
    EXPECT_EQ(result.lastLine(), QLatin1String(ending.lastLine));
    // The last line may appear just once, so a second "Text: 0" after the first fails. Without
    // output the list is empty and the count is 0.
    EXPECT_EQ(result.lines().count(result.lastLine()), result.chunks.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Events, RunnerEnding,
                         testing::Combine(testing::ValuesIn(kLanguages), testing::ValuesIn(kEndings)),
                         [](const testing::TestParamInfo<std::tuple<Language, Ending>>& info) {
                             // Joins both names, for example
                             // "Ruby_ExitStatusIsKeptAndNoResultAdded", which keeps the 14 names
                             // distinct.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A description the runner cannot trust runs nothing: the action would otherwise see forged values.
struct Malformed {
    const char* name;
    const char* variableLines;
    const char* message;
};

const Malformed kMalformed[] = {
    {"UnescapedQuote", "VARIABLE: \"text\" \"say \"hi\"\"\n", "Malformed task description line 3"},
    {"LineBreakInsideAValue", "VARIABLE: \"text\" \"two\nlines\"\n", "Malformed task description line 3"},
    {"ThreeFields", "VARIABLE: \"a\" \"b\" \"c\"\n", "A variable needs a key and a value on line 3"},
    {"UnknownLine", "RUN: \"rm\"\n", "Unknown task description line 3"},
    {"NotUtf8", "VARIABLE: \"text\" \"\xff\"\n", "The task description is not UTF-8 text"},
};

void PrintTo(const Malformed& malformed, std::ostream* os)
{
    *os << malformed.name;
}

class RunnerMalformedTask : public RunnerTest, public testing::WithParamInterface<Malformed> {};

TEST_P(RunnerMalformedTask, RunsNothingAndExitsWithOne)
{
    const QString out = m_home + QStringLiteral("/echo.out");
    const QString probe = TestEnvironment::fixturesPath() + QStringLiteral("/runner/Ruby Probe.quorvane");
    // Put together by hand, because TaskDescription would escape the very faults under test. The
    // scenario and out lines behind the fault are well formed: a runner that merely skipped the
    // bad line would run the echo scenario and create the file that must not exist.
    const QByteArray description = "ACTION: \"" + probe.toUtf8() + "\"\nEVENT: \"clicked\"\n" +
                                   GetParam().variableLines + "VARIABLE: \"scenario\" \"echo\"\nVARIABLE: \"out\" \"" +
                                   out.toUtf8() + "\"";

    const RunResult result = run(description);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.lastLine().endsWith(QLatin1String(GetParam().message))) << result.lastLine().toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Lines, RunnerMalformedTask, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, MissingPythonInterpreterFailsTheRun)
{
    // run() applies this entry after its own defaults, so it replaces "python3" with a path at
    // which nothing exists.
    m_environment.insert(QStringLiteral("PYTHON_PATH"), m_home + QStringLiteral("/no-python"));
    TaskDescription task;
    task.action = TestEnvironment::fixturesPath() + QStringLiteral("/runner/Python Probe.qvbundle");
    task.variables = {{QStringLiteral("scenario"), QStringLiteral("silent")}};

    const RunResult result = run(task);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.lastLine().startsWith(
        QStringLiteral("Could not start the Python interpreter \"%1/no-python\"").arg(m_home)))
        << result.lastLine().toStdString();
}

// ---------------------------------------------------------------------------------------------------
// Move Files and Copy Files, with a stand-in for the Overask program that always gives one answer.

class FileTransferTest : public RunnerTest {
protected:
    // The base SetUp() has to run first, since it sets m_home. The destination is just named here,
    // not created; the test for a missing destination relies on that.
    void SetUp() override
    {
        RunnerTest::SetUp();
        m_source = m_home + QStringLiteral("/source");
        m_destination = m_home + QStringLiteral("/destination");
        m_questions = m_home + QStringLiteral("/overask.log");
    }

    // source: a/ (inner), b, c; destination: a/ (inner, only-old), c. Only a and c clash.
    void makeClashingTrees()
    {
        writeFile(m_source + QStringLiteral("/a/inner"), "new a");
        writeFile(m_source + QStringLiteral("/b"), "new b");
        writeFile(m_source + QStringLiteral("/c"), "new c");
        writeFile(m_destination + QStringLiteral("/a/inner"), "old a");
        writeFile(m_destination + QStringLiteral("/a/only-old"), "old");
        writeFile(m_destination + QStringLiteral("/c"), "old c");
    }

    void answerOveraskWith(const QByteArray& answer)
    {
        QByteArray body = "printf '%s\\n' \"$*\" >> '" + m_questions.toUtf8() + "'\n";
        if (!answer.isEmpty())
            body += "echo " + answer + "\n";
        writeScript(m_bin + QStringLiteral("/overask"), body);
    }

    // The event is a drop of files, with the target folder in the path variable. A test that needs
    // other variables has to build its own task.
    RunResult transfer(const QString& action, const QStringList& items)
    {
        TaskDescription task;
        task.action = internalAction(action);
        task.event = QStringLiteral("dragged");
        task.variables = {{QStringLiteral("path"), m_destination},
                          {QStringLiteral("dragged_type"), QStringLiteral("files")}};
        task.items = items;
        return run(task);
    }

    // The order matters: a clashes, b does not, c clashes again, so an answer for a can be seen to
    // affect b and c.
    QStringList sourceItems() const
    {
        return {m_source + QStringLiteral("/a"), m_source + QStringLiteral("/b"), m_source + QStringLiteral("/c")};
    }

    QStringList questions() const
    {
        const QString log = QString::fromUtf8(readFile(m_questions));
        return log.isEmpty() ? QStringList() : log.trimmed().split(QLatin1Char('\n'));
    }

    QString m_source;
    QString m_destination;
    QString m_questions;
};

using Tree = QMap<QString, QString>;

// These trees are used by the answer tables further down. Within one source file, globals are
// initialized in the order of their definition, so they have to stay above those tables.
const Tree kOriginalSource = {{"a/", ""}, {"a/inner", "new a"}, {"b", "new b"}, {"c", "new c"}};
const Tree kOriginalDestination = {{"a/", ""}, {"a/inner", "old a"}, {"a/only-old", "old"}, {"c", "old c"}};
// Has no "a/only-old": a folder that is replaced goes as a whole and is not merged with the new
// one.
const Tree kAllNew = {{"a/", ""}, {"a/inner", "new a"}, {"b", "new b"}, {"c", "new c"}};
// The file b is new even here, because it clashes with nothing and so needs no answer.
const Tree kExistingKept = {{"a/", ""}, {"a/inner", "old a"}, {"a/only-old", "old"}, {"b", "new b"}, {"c", "old c"}};

struct Answer {
    const char* name;
    const char* answer;
    // The expected log, one entry per question with its arguments joined by spaces.
    QStringList questions;
    Tree destination;
    // The expected source folder after the run. The copy tests use it too, with the untouched
    // source as the value.
    Tree sourceAfterMove;
};

void PrintTo(const Answer& answer, std::ostream* os)
{
    *os << answer.name;
}

std::string answerName(const testing::TestParamInfo<Answer>& info)
{
    return info.param.name;
}

// With YES, a is asked about with the extra argument "multiple", b moves without a question, and
// c, the last item, is asked about without that argument. The -ALL answers leave a as the one
// question. NO leaves a and c in the source while b still moves. STOP and no answer at all leave b
// in place as well, although it does not clash.
const Answer kMoveAnswers[] = {
    {"Yes", "YES", {"a multiple", "c"}, kAllNew, {}},
    {"YesAll", "YES-ALL", {"a multiple"}, kAllNew, {}},
    {"No", "NO", {"a multiple", "c"}, kExistingKept, {{"a/", ""}, {"a/inner", "new a"}, {"c", "new c"}}},
    {"NoAll", "NO-ALL", {"a multiple"}, kExistingKept, {{"a/", ""}, {"a/inner", "new a"}, {"c", "new c"}}},
    {"Stop", "STOP", {"a multiple"}, kOriginalDestination, kOriginalSource},
    {"NoAnswerStops", "", {"a multiple"}, kOriginalDestination, kOriginalSource},
};

class MoveFilesAnswer : public FileTransferTest, public testing::WithParamInterface<Answer> {};

TEST_P(MoveFilesAnswer, DecidesEachClash)
{
    makeClashingTrees();
    answerOveraskWith(GetParam().answer);

    const RunResult result = transfer(QStringLiteral("Move Files"), sourceItems());

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(questions(), GetParam().questions);
    const Tree destination = snapshot(m_destination);
    EXPECT_EQ(destination, GetParam().destination);
    const Tree source = snapshot(m_source);
    EXPECT_EQ(source, GetParam().sourceAfterMove);
    // value(0) gives an empty string when there are no lines, so a silent run fails the comparison
    // and does not crash the test.
    EXPECT_EQ(result.lines().value(0), QStringLiteral("Determinate: 1"));
    EXPECT_EQ(result.lastLine(), QStringLiteral("Text: 0"));
}

INSTANTIATE_TEST_SUITE_P(Answers, MoveFilesAnswer, testing::ValuesIn(kMoveAnswers), answerName);

// The same answers lead to the same destination trees as for a move, while the source has to stay
// complete.
const Answer kCopyAnswers[] = {
    {"YesAll", "YES-ALL", {"a multiple"}, kAllNew, kOriginalSource},
    {"No", "NO", {"a multiple", "c"}, kExistingKept, kOriginalSource},
};

class CopyFilesAnswer : public FileTransferTest, public testing::WithParamInterface<Answer> {};

TEST_P(CopyFilesAnswer, DecidesEachClashAndKeepsTheSources)
{
    makeClashingTrees();
    answerOveraskWith(GetParam().answer);

    const RunResult result = transfer(QStringLiteral("Copy Files"), sourceItems());

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(questions(), GetParam().questions);
    const Tree destination = snapshot(m_destination);
    EXPECT_EQ(destination, GetParam().destination);
    EXPECT_EQ(snapshot(m_source), GetParam().sourceAfterMove);
}

INSTANTIATE_TEST_SUITE_P(Answers, CopyFilesAnswer, testing::ValuesIn(kCopyAnswers), answerName);

TEST_F(FileTransferTest, MoveOnlyCopiesACopyOnlyDrag)
{
    writeFile(m_source + QStringLiteral("/song"), "tune");
    // The destination has to exist beforehand, since the action reports a missing folder as a
    // failure.
    QDir().mkpath(m_destination);
    TaskDescription task;
    task.action = internalAction(QStringLiteral("Move Files"));
    task.event = QStringLiteral("dragged");
    // The operation variable says that the drag allows a copy, so the move action has to leave the
    // song in the source too.
    task.variables = {{QStringLiteral("path"), m_destination},
                      {QStringLiteral("OPERATION"), QStringLiteral("NSDragOperationCopy")}};
    task.items = {m_source + QStringLiteral("/song")};

    const RunResult result = run(task);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(snapshot(m_destination), Tree({{"song", "tune"}}));
    EXPECT_EQ(snapshot(m_source), Tree({{"song", "tune"}}));
}

// An item already in the folder, the folder itself, and an item whose clash is the folder holding it:
// none may be asked about or touched.
TEST_F(FileTransferTest, MoveNeverReplacesAnItemWithItselfOrItsOwnFolder)
{
    writeFile(m_destination + QStringLiteral("/x"), "x");
    writeFile(m_destination + QStringLiteral("/a/a"), "inner a");
    answerOveraskWith("YES");
    const Tree before = snapshot(m_destination);

    // The item x would land on itself. The inner a/a would land on destination/a, the folder that
    // holds it, so replacing that folder would destroy the item. The destination itself would have
    // to move into itself. The closing message counts two of the three as failures.
    const RunResult result =
        transfer(QStringLiteral("Move Files"),
                 {m_destination + QStringLiteral("/x"), m_destination + QStringLiteral("/a/a"), m_destination});

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(questions(), QStringList());
    EXPECT_EQ(snapshot(m_destination), before);
    EXPECT_EQ(result.lastLine(), QStringLiteral("Fail: Could not move 2 items"));
}

TEST_F(FileTransferTest, MissingDestinationFailsTheTask)
{
    writeFile(m_source + QStringLiteral("/b"), "new b");

    const RunResult result = transfer(QStringLiteral("Move Files"), {m_source + QStringLiteral("/b")});

    // The failure is reported by the "Fail" line, not by the exit status, which stays 0 as after a
    // success.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lastLine(), QStringLiteral("Fail: The folder \"destination\" could not be found"));
    EXPECT_EQ(snapshot(m_source), Tree({{"b", "new b"}}));
}

// ---------------------------------------------------------------------------------------------------
// Open Application and the clicks on folder tiles.

TEST_F(RunnerTest, OpenApplicationStartsTheDesktopEntryWithTheDroppedFiles)
{
    const QString record = m_bin + QStringLiteral("/record");
    const QString launched = m_home + QStringLiteral("/launched");
    // The record is written under another name and then renamed, so the test never finds a
    // half-written file. The form ${RUBYOPT-unset} prints "unset" just when the variable does not
    // exist; an empty one would give "RUBYOPT=".
    writeScript(record,
                "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf 'RUBYOPT=%s\\n' \"${RUBYOPT-unset}\"; } "
                "> '" +
                    launched.toUtf8() + ".part' && mv '" + launched.toUtf8() + ".part' '" + launched.toUtf8() + "'\n");
    const QString entry = m_home + QStringLiteral("/Recorder.desktop");
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + record.toUtf8() +
                         "\" \"two words \\\\\"q\\\\\"\" --name %c %F\n\n[Desktop Action other]\nExec=wrong\n");
    TaskDescription task;
    task.action = internalAction(QStringLiteral("Open Application"));
    task.event = QStringLiteral("dragged");
    task.variables = {{QStringLiteral("path"), entry}, {QStringLiteral("dragged_type"), QStringLiteral("files")}};
    // Blanks, quotes, a semicolon and $(x) would be split or run by a shell; each name has to
    // arrive as one unchanged argument.
    task.items = {m_home + QStringLiteral("/a b.txt"), m_home + QStringLiteral("/it's \"q\"; $(x).txt")};

    const RunResult result = run(task);

    expectLockstep(result);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lines(), QStringList({QStringLiteral("Text: 0")}));
    // The runner does not wait for the application it starts, so the record may appear after the
    // run has ended.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(launched); }, 10000));
    // run() sets RUBYOPT for the runner, so "unset" shows that the setting is not passed on to the
    // started application.
    const QStringList expected = {QStringLiteral("two words \"q\""),
                                  QStringLiteral("--name"),
                                  QStringLiteral("Recorder"),
                                  task.items[0],
                                  task.items[1],
                                  QStringLiteral("RUBYOPT=unset")};
    EXPECT_EQ(QString::fromUtf8(readFile(launched)).trimmed().split(QLatin1Char('\n')), expected);
}

TEST_F(RunnerTest, ClickingAFolderTileOpensTheFolder)
{
    const QString opened = m_home + QStringLiteral("/opened");
    // Found ahead of the system's xdg-open because run() puts m_bin at the front of PATH.
    writeScript(m_bin + QStringLiteral("/xdg-open"), "printf '%s\\n' \"$@\" >> '" + opened.toUtf8() + "'\n");
    const QString folder = m_home + QStringLiteral("/My \"Folder\"");
    QDir().mkpath(folder);

    for (const QString& action :
         {QStringLiteral("Open Application"), QStringLiteral("Move Files"), QStringLiteral("Copy Files")}) {
        QFile::remove(opened);
        TaskDescription task;
        task.action = internalAction(action);
        // The event stays at its default, "clicked", and there are no items; the same three
        // actions that accept drops open their folder in this case.
        task.variables = {{QStringLiteral("path"), folder}};

        const RunResult result = run(task);

        EXPECT_EQ(result.exitCode, 0) << action.toStdString();
        EXPECT_EQ(result.lastLine(), QStringLiteral("Text: 0")) << action.toStdString();
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readFile(opened) == folder.toUtf8() + '\n'; }, 10000))
            << action.toStdString() << ": " << readFile(opened).toStdString();
    }
}

TEST_F(RunnerTest, OpenApplicationReportsAMissingApplication)
{
    TaskDescription task;
    task.action = internalAction(QStringLiteral("Open Application"));
    task.variables = {{QStringLiteral("path"), m_home + QStringLiteral("/Gone.desktop")}};

    const RunResult result = run(task);

    EXPECT_EQ(result.exitCode, 0);
    // The full list is compared, so the error must not be followed by a "Text: 0" line that would
    // report a result.
    EXPECT_EQ(result.lines(),
              QStringList({QStringLiteral("Error_Title: Open Application"),
                           QStringLiteral("Error: \"%1/Gone.desktop\" could not be found").arg(m_home)}));
}

} // namespace
