// Start-up of the real program against another tray program started the same way, side by side in one
// run under one X server (run it inside the tray wrapper and a private bus:
//   tests/with-session-bus.sh tests/with-xvfb-tray.sh build/bench/bin/bench_startup [rounds]; the other
//   program comes with scripts/install-deps.sh --bench).
// (a) start to ready, alike on both sides: from the program's start until a second process of its own
//     has had a request answered by it: `quorvane` with 50 tiles until a second start with --toggle-grid
//     has handed its request over (the running one took it) and exited, against `copyq --start-server`
//     until `copyq eval 1` prints 1. Quorvane's grid window showing after that request is printed too,
//     not compared (the other program shows no window on its request);
// (b) idle memory: the resident set 3 s after ready, of the program alone and of its whole process
//     tree (the other program keeps a clipboard monitor beside its server). Quorvane's idle run never
//     opens the grid.
// Targets: both at most the other program's. Medians of the rounds are printed with their ratios.
// Every round is a later launch of a user who saw the what's-new page, and the idle program is checked
// for the web engine's library in its mappings (none: it loads only when a web window first shows).

#include "ShortRun.h"

#include "AppDelegate.h"
#include "DirectoryLocations.h"
#include "GridAction.h"
#include "GridDatabase.h"
#include "SplashScreenController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int TileCount = 50;
constexpr int ReadyTimeoutMs = 30000;
constexpr int IdleMs = 3000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what);
    std::exit(1);
}

// A private HOME with its XDG folders and runtime folder.
struct Home {
    explicit Home(const QString& root)
        : path(root), runtime(root + QStringLiteral("/run")), environment(QProcessEnvironment::systemEnvironment())
    {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto set = [&](const char* name, const QString& value) {
            QDir().mkpath(value);
            environment.insert(QString::fromLatin1(name), value);
        };
        set("HOME", path);
        set("XDG_DATA_HOME", path + QStringLiteral("/.local/share"));
        set("XDG_CONFIG_HOME", path + QStringLiteral("/.config"));
        set("XDG_CACHE_HOME", path + QStringLiteral("/.cache"));
        set("XDG_STATE_HOME", path + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    QString path;
    QString runtime;
    QProcessEnvironment environment;
};

bool runQuietly(const Home& home, const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(home.environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(ReadyTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Kilobytes resident, from the process's status.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

std::vector<qint64> allPids()
{
    std::vector<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok)
            pids.push_back(pid);
    }
    return pids;
}

qint64 parentPid(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The name may hold spaces; the fields after its closing parenthesis are plain.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

qint64 treeResidentKb(qint64 root)
{
    qint64 total = residentKb(root);
    for (qint64 pid : allPids()) {
        if (pid != root && parentPid(pid) == root)
            total += treeResidentKb(pid);
    }
    return total;
}

// The processes of `executable` whose environment names `home` as HOME: the other program's server
// leaves its launcher and keeps a helper, and both are found this way.
std::vector<qint64> processesOf(const QString& executable, const Home& home)
{
    const QByteArray homeEntry = "HOME=" + QFile::encodeName(home.path);
    std::vector<qint64> found;
    for (qint64 pid : allPids()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        const QByteArray program = cmdline.readAll().split('\0').value(0);
        if (QFileInfo(QFile::decodeName(program)).fileName() == executable &&
            environ.readAll().split('\0').contains(homeEntry))
            found.push_back(pid);
    }
    return found;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(500);
    }
    return true;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Gone, or dead and waiting for its parent.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

void stopPid(qint64 pid)
{
    if (!hasEnded(pid))
        ::kill(pid_t(pid), SIGTERM);
    if (!waitFor([&] { return hasEnded(pid); }, 10000))
        ::kill(pid_t(pid), SIGKILL);
}

QString quorvanePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane");
}

bool gridShows(const Home& home)
{
    QByteArray out;
    return runQuietly(home, QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QStringLiteral("^GridWindow$")},
                      &out) &&
           !out.trimmed().isEmpty();
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Start to ready, in seconds, and its parts: until the program listens, until a second start was
// taken, until the grid shows.
struct Ready {
    double listening = 0;
    double answered = 0;
    double shown = 0;
};

Ready quorvaneStartToReady(const Home& home)
{
    Ready ready;
    QProcess program;
    program.setProcessEnvironment(home.environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString socket = home.runtime + QStringLiteral("/quorvane.socket");
    QFile::remove(socket);
    const auto start = Clock::now();
    program.start(quorvanePath(), {});
    // A second start made before the first holds the lock would become the running one itself.
    if (!waitFor([&] { return QFileInfo::exists(socket); }, ReadyTimeoutMs))
        fail("quorvane did not start listening");
    ready.listening = secondsSince(start);
    if (!runQuietly(home, quorvanePath(), {QStringLiteral("--toggle-grid")}))
        fail("quorvane did not take a second start");
    ready.answered = secondsSince(start);
    if (!waitFor([&] { return gridShows(home); }, ReadyTimeoutMs))
        fail("quorvane's grid did not show");
    ready.shown = secondsSince(start);
    stop(program);
    return ready;
}

struct Memory {
    qint64 processKb = 0;
    qint64 treeKb = 0;
    bool mapsWebEngine = false;
};

// Whether the process has the web engine's library mapped (it is loaded only when a web window is
// first shown, which no round does).
bool mapsWebEngine(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

Memory quorvaneIdleMemory(const Home& home)
{
    QProcess program;
    program.setProcessEnvironment(home.environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString socket = home.runtime + QStringLiteral("/quorvane.socket");
    QFile::remove(socket);
    program.start(quorvanePath(), {});
    if (!waitFor([&] { return QFileInfo::exists(socket); }, ReadyTimeoutMs) || !runQuietly(home, quorvanePath(), {}))
        fail("quorvane did not start");
    QThread::msleep(IdleMs);
    const Memory memory{residentKb(program.processId()), treeResidentKb(program.processId()),
                        mapsWebEngine(program.processId())};
    stop(program);
    return memory;
}

struct OtherRun {
    double startToReady = 0;
    Memory memory;
};

OtherRun copyqRun(const Home& home)
{
    OtherRun run;
    const auto start = Clock::now();
    QProcess launcher;
    launcher.setProcessEnvironment(home.environment);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral("copyq"), {QStringLiteral("--start-server")});
    QByteArray answer;
    if (!waitFor(
            [&] {
                return runQuietly(home, QStringLiteral("copyq"), {QStringLiteral("eval"), QStringLiteral("1")},
                                  &answer) &&
                       answer.trimmed() == "1";
            },
            ReadyTimeoutMs))
        fail("copyq did not answer");
    run.startToReady = secondsSince(start);
    launcher.waitForFinished(ReadyTimeoutMs);
    QThread::msleep(IdleMs);
    const std::vector<qint64> processes = processesOf(QStringLiteral("copyq"), home);
    // The server is the one whose parent is none of them.
    const auto server = std::find_if(processes.begin(), processes.end(), [&](qint64 pid) {
        return std::find(processes.begin(), processes.end(), parentPid(pid)) == processes.end();
    });
    if (server == processes.end())
        fail("copyq's server was not found");
    run.memory.processKb = residentKb(*server);
    for (qint64 pid : processes)
        run.memory.treeKb += residentKb(pid);
    runQuietly(home, QStringLiteral("copyq"), {QStringLiteral("exit")});
    for (qint64 pid : processes)
        stopPid(pid);
    return run;
}
} // namespace

int main(int argc, char** argv)
{
    // Storing a tile draws its file icon, which needs the GUI application.
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs an X server: run it inside tests/with-xvfb-tray.sh");
    // A short run goes on without it, as on a machine set up for the tests only.
    const bool compared = !QStandardPaths::findExecutable(QStringLiteral("copyq")).isEmpty();
    if (!compared && !isShortRun())
        fail("the program to compare with is missing: scripts/install-deps.sh --bench installs it");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : sized(5, 1);

    QTemporaryDir root;
    const Home quorvaneHome(root.path() + QStringLiteral("/quorvane"));
    // This process stores the tiles into the program's HOME.
    for (const QString& name : quorvaneHome.environment.keys()) {
        if (name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("HOME"))
            qputenv(name.toUtf8(), quorvaneHome.environment.value(name).toUtf8());
    }
    GridDatabase::sharedGridDatabase().loadDatabase();
    for (int i = 0; i < TileCount; ++i) {
        const QString folder =
            quorvaneHome.path + QStringLiteral("/Folders/Folder %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        const GridActionPtr tile = GridAction::initWithPath(folder);
        if (!tile)
            fail("a folder tile could not be made");
        tile->setPosition(i);
        if (!tile->createWithReload(false))
            fail("a folder tile could not be stored");
    }
    GridDatabase::resetSharedGridDatabase();
    // Every round is an ordinary later launch: the icons were renewed for this version already.
    UserDefaults::standard().setObject(AppDelegate::versionNumber(QStringLiteral(QV_VERSION)),
                                       QStringLiteral("CurrentAppVersion"));
    // ... and its what's-new page was seen, so no round opens a web window.
    UserDefaults::standard().setObject(QVariantMap{{SplashScreenController::UpdatesVersion, true}},
                                       SplashScreenController::ShownUpdatesKey);
    UserDefaults::standard().synchronize();
    const Home copyqHome(root.path() + QStringLiteral("/copyq"));

    bool webEngineMapped = false;
    std::vector<double> ourListening, ourAnswered, ourTimes, otherTimes, ourRss, ourTree, otherRss, otherTree;
    for (int round = 0; round < rounds; ++round) {
        const Ready ready = quorvaneStartToReady(quorvaneHome);
        ourListening.push_back(ready.listening);
        ourAnswered.push_back(ready.answered);
        ourTimes.push_back(ready.shown);
        const Memory ours = quorvaneIdleMemory(quorvaneHome);
        ourRss.push_back(double(ours.processKb));
        ourTree.push_back(double(ours.treeKb));
        webEngineMapped = webEngineMapped || ours.mapsWebEngine;
        if (!compared)
            continue;
        const OtherRun other = copyqRun(copyqHome);
        otherTimes.push_back(other.startToReady);
        otherRss.push_back(double(other.memory.processKb));
        otherTree.push_back(double(other.memory.treeKb));
    }

    const auto row = [](const char* what, double ours, double other, const char* unit, double scale) {
        std::printf("%-34s quorvane %9.1f %s   copyq %9.1f %s", what, ours / scale, unit, other / scale, unit);
        if (other > 0)
            std::printf("   ratio %.2f; target at most 1: %s\n", ours / other, target(ours <= other));
        else
            std::printf("   not compared\n");
    };
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? std::pair<double, double>() : std::pair<double, double>(v.front() * 1000, v.back() * 1000);
    };
    std::printf("Start-up with %d tiles, medians of %d rounds\n", TileCount, rounds);
    if (!compared)
        std::printf("copyq is not installed: its side is left out\n");
    row("start to a request answered", median(ourAnswered) * 1000, median(otherTimes) * 1000, "ms", 1);
    std::printf("  quorvane: listening after %.1f ms, second start taken after %.1f ms, grid window viewable after "
                "%.1f ms (not compared)\n",
                median(ourListening) * 1000, median(ourAnswered) * 1000, median(ourTimes) * 1000);
    std::printf("  rounds from %.1f to %.1f ms (quorvane), %.1f to %.1f ms (copyq)\n", spread(ourAnswered).first,
                spread(ourAnswered).second, spread(otherTimes).first, spread(otherTimes).second);
    std::printf("  measured alike on both sides, from the exec of the program until a second process of its own\n"
                "  had a request answered by it:\n"
                "  quorvane: started with no instance running; once its single-instance socket exists,\n"
                "    `quorvane --toggle-grid` runs to its end (it hands the request over, the running program\n"
                "    takes it, and it exits with 0);\n"
                "  copyq: `copyq --start-server`, then at once `copyq eval 1`, run again until it prints 1.\n"
                "  The grid window's showing is then awaited by running `xdotool search --onlyvisible` again and\n"
                "  again until it is viewable.\n");
    row("idle resident memory, program", median(ourRss), median(otherRss), "MB", 1024);
    row("idle resident memory, with helpers", median(ourTree), median(otherTree), "MB", 1024);
    std::printf("  quorvane's idle process maps the web engine: %s; target no: %s\n", webEngineMapped ? "YES" : "no",
                target(!webEngineMapped));
    return verdict();
}
