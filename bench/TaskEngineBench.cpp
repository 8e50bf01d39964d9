// The task engine against its floors, each measured in the same run:
// (a) from a task's run to its first command handled, against starting the same interpreter on an
//     empty script (target: at most 1.1x the floor plus 5 ms);
// (b) commands per second through the real runner with acknowledgements, against a raw two-process
//     pipe ping-pong (target: at least 0.3 of the raw rate);
// (c) a script printing 50 MB of plain output: the program's CPU time per MB and the longest stall
//     of the main thread (target: no stall over 50 ms);
// (d) a result of one 10 MB line and (e) a 200 MB flood of 1,000-character lines: the longest stall of
//     the main thread (target: at most 50 ms each) and the program's resident memory after the flood
//     (target: at most 1.5x what it was before);
// (f) five results of one 10 MB line in a row with the console closed, then one more with the console
//     shown: the program's resident memory after them against before (target: at most 1.5x each). The
//     clipboard, which takes each result, is given a short text after each run, as a user copying
//     something else would.
// QV_BENCH_ONLY=de (any of the letters) runs only the parts named.

#include "BenchEnvironment.h"

#include "DebugConsoleController.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "NotificationCenter.h"
#include "Task.h"
#include "TasksController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// The characters of one large result.
const int LongLine = sized(10000000, 100000);
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process, in MB.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double mainThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest time between two turns of the main thread's event loop, in ms: as the clock on the wall
// saw it, and as the thread's own CPU time (which leaves out the time the machine gave other programs).
struct Stall {
    double wall = 0;
    double cpu = 0;
};

// Runs `run` while a 1 ms timer watches the main thread.
Stall longestStallWhile(const std::function<void()>& run)
{
    Stall longest;
    QElapsedTimer ticks;
    double cpuAtTick = mainThreadCpuMs();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double cpu = mainThreadCpuMs();
        longest.wall = std::max(longest.wall, double(ticks.nsecsElapsed()) / 1e6);
        longest.cpu = std::max(longest.cpu, cpu - cpuAtTick);
        ticks.restart();
        cpuAtTick = cpu;
    });
    ticks.start();
    heartbeat.start(1);
    run();
    heartbeat.stop();
    return longest;
}

void printStall(const Stall& stall)
{
    std::printf("    longest main-thread stall:         %8.2f ms; target at most 50 ms: %s\n", stall.wall,
                target(stall.wall <= 50));
    std::printf("      of which main-thread CPU time:   %8.2f ms (the rest: the machine ran something else)\n",
                stall.cpu);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        giveUp();
    }
}

void installAction(const QString& name, const QString& body)
{
    writeFile(DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name + QStringLiteral(".quorvane"),
              QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: Benchmark.\n# Handles: Files, Text\n"
                             "# Creator: Benchmark\n# URL: https://example.invalid/bench\n\n")
                      .arg(name) +
                  body);
}

GridActionPtr addGridAction(const QString& type)
{
    auto g = std::make_shared<GridAction>();
    g->setName(type);
    g->setType(type);
    g->setCategory(ActionsCategoryId);
    g->createWithReload(false);
    return GridDatabase::sharedGridDatabase().getGridActionWithType(type);
}

// Watches the console for the moments commands of one word are handled.
class TimingConsole : public DebugConsoleController {
public:
    void appendDebugOutput(const QString& text, const QColor& color) override
    {
        if (color == QColor(Qt::black) && text.startsWith(word)) {
            if (!firstCommand)
                firstCommand = Clock::now();
            lastCommand = Clock::now();
            ++commands;
        }
        DebugConsoleController::appendDebugOutput(text, color);
    }
    QString word;
    std::optional<Clock::time_point> firstCommand;
    Clock::time_point lastCommand;
    int commands = 0;
};

// Runs a click on the grid action and waits until the task has left the running tasks.
void runAndWait(const GridActionPtr& gridAction)
{
    auto task = Task::create();
    task->setGridAction(gridAction);
    task->setEvent(QStringLiteral("clicked"));
    task->run();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!TasksController::sharedTasksController().hasTasks())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

// (b)'s floor: a child writes a command line and waits for the acknowledgement, as the runner does.
double rawPingPongRate(int exchanges)
{
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0)
        giveUp();
    const pid_t pid = fork();
    if (pid == 0) {
        close(toParent[0]);
        close(toChild[1]);
        const char line[] = "Progress: 50\n";
        char buffer[64];
        for (int i = 0; i < exchanges; ++i) {
            if (write(toParent[1], line, sizeof(line) - 1) < 0)
                _exit(1);
            size_t got = 0;
            while (got < 18) {
                const ssize_t n = read(toChild[0], buffer, sizeof(buffer));
                if (n <= 0)
                    _exit(1);
                got += size_t(n);
            }
        }
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    const auto start = Clock::now();
    char buffer[4096];
    for (int i = 0; i < exchanges; ++i) {
        if (read(toParent[0], buffer, sizeof(buffer)) <= 0)
            break;
        if (write(toChild[1], "Command Processed\n", 18) != 18)
            break;
    }
    waitpid(pid, nullptr, 0);
    const double elapsed = since(start);
    close(toParent[0]);
    close(toChild[1]);
    return exchanges / elapsed;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GridDatabase::sharedGridDatabase().loadDatabase();
    TimingConsole* console = new TimingConsole;
    DebugConsole::setShared(console);

    const QByteArray only = qgetenv("QV_BENCH_ONLY");
    printLoad("at the start");
    if (only.isEmpty() || only.contains('a')) {
        // (a) Latency to the first command.
        installAction(QStringLiteral("Bench First"), QStringLiteral("def clicked\n  begin_message 'go'\nend\n"));
        const GridActionPtr first = addGridAction(QStringLiteral("Bench First"));
        const QString empty = root.path() + QStringLiteral("/empty.rb");
        writeFile(empty, QString());
        const int kRounds = sized(15, 1);
        std::vector<double> floorTimes, firstTimes;
        console->word = QStringLiteral("Begin_Message: ");
        runAndWait(first); // warm the caches
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            QProcess ruby;
            ruby.start(QStringLiteral("/usr/bin/ruby"), {empty});
            ruby.waitForFinished();
            floorTimes.push_back(since(start));

            console->firstCommand.reset();
            start = Clock::now();
            runAndWait(first);
            if (!console->firstCommand) {
                std::fprintf(stderr, "the task handled no command\n");
                return 1;
            }
            firstTimes.push_back(std::chrono::duration<double>(*console->firstCommand - start).count());
        }
        const double floorA = median(floorTimes);
        const double firstA = median(firstTimes);
        std::printf("(a) run to first command handled\n");
        std::printf("    floor (ruby on an empty script):   %8.2f ms\n", floorA * 1000);
        std::printf("    task run to first command:         %8.2f ms\n", firstA * 1000);
        std::printf("    ratio: %.2fx; target at most 1.1x + 5 ms = %.2f ms: %s\n", firstA / floorA,
                    (floorA * 1.1 + 0.005) * 1000, target(firstA <= floorA * 1.1 + 0.005));
    }
    if (only.isEmpty() || only.contains('b')) {
        // (b) Commands per second with acknowledgements.
        const int kCommands = sized(20000, 200);
        installAction(QStringLiteral("Bench Commands"),
                      QStringLiteral("def clicked\n  %1.times { |i| send_command('Progress', (i % 100).to_s) }\nend\n")
                          .arg(kCommands));
        const GridActionPtr commands = addGridAction(QStringLiteral("Bench Commands"));
        console->word = QStringLiteral("Progress: ");
        console->firstCommand.reset();
        console->commands = 0;
        const double cpuBeforeB = cpuSeconds();
        runAndWait(commands);
        const double cpuB = cpuSeconds() - cpuBeforeB;
        const double runnerRate = (console->commands - 1) /
                                  std::chrono::duration<double>(console->lastCommand - *console->firstCommand).count();
        const double rawRate = rawPingPongRate(kCommands);
        std::printf("(b) commands per second with acknowledgements (%d commands)\n", kCommands);
        std::printf("    floor (raw C++ pipe ping-pong):    %10.0f /s\n", rawRate);
        std::printf("    through the real runner:           %10.0f /s (program CPU %.1f us per command)\n", runnerRate,
                    cpuB / kCommands * 1e6);
        std::printf("    ratio: %.2f; target at least 0.3: %s\n", runnerRate / rawRate,
                    target(runnerRate / rawRate >= 0.3));
    }
    if (only.isEmpty() || only.contains('c')) {
        // (c) 50 MB of plain output.
        const int kMegabytes = sized(50, 1);
        installAction(QStringLiteral("Bench Output"),
                      QStringLiteral("def clicked\n  line = ('x' * 99) + \"\\n\"\n  block = line * 10_486\n"
                                     "  %1.times { $stdout.write(block) }\nend\n")
                          .arg(kMegabytes));
        const GridActionPtr output = addGridAction(QStringLiteral("Bench Output"));
        console->clear();
        const double cpuBefore = cpuSeconds();
        const auto start = Clock::now();
        const Stall stallC = longestStallWhile([&] { runAndWait(output); });
        const double wall = since(start);
        const double cpu = cpuSeconds() - cpuBefore;
        const qsizetype shown = console->debugOutput()->document()->characterCount();
        std::printf("(c) %d MB of plain output (%lld characters in the console)\n", kMegabytes,
                    static_cast<long long>(shown));
        std::printf("    wall time:                         %8.2f s\n", wall);
        std::printf("    program CPU time per MB:           %8.2f ms\n", cpu / kMegabytes * 1000);
        printStall(stallC);
    }
    if (only.isEmpty() || only.contains('d')) {
        // (d) One 10 MB line: a result that the console shows cut.
        installAction(QStringLiteral("Bench Long Line"),
                      QStringLiteral("def clicked\n  text('a' * %1)\nend\n").arg(LongLine));
        const GridActionPtr longLine = addGridAction(QStringLiteral("Bench Long Line"));
        console->clear();
        const Stall stallD = longestStallWhile([&] { runAndWait(longLine); });
        std::printf("(d) one 10 MB line\n");
        printStall(stallD);
    }
    if (only.isEmpty() || only.contains('e')) {
        // (e) 200 MB of 1,000-character lines.
        const int kFloodMegabytes = sized(200, 2);
        installAction(QStringLiteral("Bench Flood"),
                      QStringLiteral("def clicked\n  line = ('y' * 999) + \"\\n\"\n  block = line * 1_048\n"
                                     "  %1.times { $stdout.write(block) }\nend\n")
                          .arg(kFloodMegabytes));
        const GridActionPtr flood = addGridAction(QStringLiteral("Bench Flood"));
        console->clear();
        console->debugOutput();
        const double rssBefore = residentMegabytes();
        const auto floodStart = Clock::now();
        const Stall stallE = longestStallWhile([&] { runAndWait(flood); });
        console->debugOutput(); // whatever still waited is in the log now
        const double rssAfter = residentMegabytes();
        std::printf("(e) %d MB flood of 1,000-character lines (%.1f s)\n", kFloodMegabytes, since(floodStart));
        printStall(stallE);
        std::printf("    resident memory before / after:    %8.1f / %.1f MB (%.2fx); target at most 1.5x: %s\n",
                    rssBefore, rssAfter, rssAfter / rssBefore, target(rssAfter <= 1.5 * rssBefore));
    }
    if (only.isEmpty() || only.contains('f')) {
        // (f) Memory after large results.
        installAction(QStringLiteral("Bench Large Result"),
                      QStringLiteral("def clicked\n  text('r' * %1)\nend\n").arg(LongLine));
        const GridActionPtr largeResult = addGridAction(QStringLiteral("Bench Large Result"));
        const auto runReleasingClipboard = [&] {
            runAndWait(largeResult);
            QApplication::clipboard()->setText(QStringLiteral("released"));
            // The task leaves the running tasks before what it held is freed.
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
        };
        console->clear();
        // The runner's and the console's first use; "before" is read once its result is released too.
        runReleasingClipboard();
        const double rssBefore = residentMegabytes();
        for (int i = 0; i < 5; ++i)
            runReleasingClipboard();
        const double rssAfter = residentMegabytes();
        std::printf("(f) five results of one 10 MB line, console closed\n");
        std::printf("    resident memory before / after:    %8.1f / %.1f MB (%.2fx); target at most 1.5x: %s\n",
                    rssBefore, rssAfter, rssAfter / rssBefore, target(rssAfter <= 1.5 * rssBefore));
        console->showDebugConsole();
        console->debugOutput();
        const double rssShownBefore = residentMegabytes();
        runReleasingClipboard();
        console->debugOutput(); // whatever still waited is in the log now
        const double rssShownAfter = residentMegabytes();
        std::printf("    one more with the console shown:   %8.1f / %.1f MB (%.2fx); target at most 1.5x: %s\n",
                    rssShownBefore, rssShownAfter, rssShownAfter / rssShownBefore,
                    target(rssShownAfter <= 1.5 * rssShownBefore));
    }
    printLoad("at the end");
    DebugConsole::setShared(nullptr);
    return verdict();
}
