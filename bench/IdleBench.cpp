// The real program left idle beside a bare Qt tray program (bench_bare_tray: one QSystemTrayIcon,
// nothing else), both under one X server and tray (run it inside the tray wrapper:
//   tests/with-xvfb-tray.sh build/bench/bin/bench_idle [seconds]). Without a session bus it runs itself
// inside a private one, which ends with it.
// First the start: each program is started and stopped in turns (15 rounds, one more of each first, not counted),
// timed from the process's start until its tray icon's window was reparented into the tray and mapped, as this
// process's own X connection sees it (the median of each; target: quorvane at most 1.1 times the bare one).
// Quorvane has 50 tiles, its grid closed, no task and no drag. Both are started side by side, each left to settle
// (until two seconds pass with under 5 ms of CPU time, 60 s at most; one that never got there is named), then
// watched for the given seconds (default 60): CPU time (nanoseconds on a CPU, from each thread's
// /proc/<pid>/task/<tid>/schedstat) and wake-ups (voluntary context switches of all threads: each wait or sleep
// that ends is one; a preemption is not), each thread read every second. Target: neither above the bare program's. At
// the end, both programs' memory (resident set and proportional set size, from /proc/<pid>/smaps_rollup; target: the
// program's at most 1.3 times the bare one's) and which libraries that only some features need the program has mapped.
// Then the grid is opened (a second start with --toggle-grid, until its window is mapped) and the program's memory is
// read again: what the opened grid added, per tile (the grid's window buffers included) and its window buffers shared
// with the X server. Then the memory of one more opened tile: programs with 500 and with 2,000 tiles are started and
// opened the same way, and (RSS opened with N - RSS opened with 50) / (N - 50) is printed against 1.5 times the bytes
// of the images a tile draws at the icon size the grid shows (read from the mapped window's width) and the screen's
// scale. That floor is the icon decoded at its drawn size, the tile's picture of it and the picture of its name.
// Such grids are taller than the screen: the window stops at the screen's edge, the tiles are drawn smaller and
// scroll, so the window's buffers do not grow with the tile count (they are printed for each grid, not per tile),
// and tiles out of view draw nothing. Each measured
// program is an ordinary later launch: it was started once before and left to settle (that first launch writes the
// drawn-size copies of the new icons). The machine's load is printed at the start and the end. With QV_BENCH_SMAPS_DIR
// set, the programs' /proc/<pid>/smaps are copied there when memory is read (quorvane-idle, bare-idle,
// quorvane-opened, quorvane-opened-500, quorvane-opened-2000, quorvane-closed, quorvane-closed-early-N), for a
// breakdown by mapping. With QV_BENCH_KEEP_HOMES set, the programs' HOME folders are kept (and named) for runs by
// hand, the first start's also as it was before that start (first-unstarted).
// A closed grid gives its memory back however it was opened: the programs with 500 and 2,000 tiles are started once
// more and their grid opened by a later launch as soon as they listen, while their start-up still reads the icons,
// then closed; their RSS once the close has settled against their RSS settled and never opened (target: at most 1.2).
// The same for a program with 500 tiles whose grid is opened once it has settled; and the CPU time the program
// spends (utime + stime of /proc/<pid>/stat, so that threads that ended count too) on that first opening and on a
// reopening after the close (target: the reopening at most 1.5 times the first opening of the same run).
// Last of all, the first start ever with 2,000 tiles (each with an icon of its own, stored; no drawn-size copies
// yet): the time from the start until a later launch's --toggle-grid has the grid window mapped (target: 2 s) and
// until the program is quiet (target: 8 s).
// QV_BENCH_SHORT=1 (the test suite's run): a second of idling, a few tiles, one round of each, no target judged.

#include "AppDelegate.h"
#include "BenchEnvironment.h"
#include "GridAction.h"
#include "GridColumns.h"
#include "GridDatabase.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "Icons.h"
#include "SplashScreenController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {
constexpr int TileCount = 50;
const std::vector<int> MoreTiles = sized(std::vector<int>{500, 2000}, std::vector<int>{70});
const int CloseTiles = sized(500, 20);
const int FirstStartTiles = sized(2000, 20);
const int SettleMs = sized(2000, 500);
const int StartRounds = sized(15, 1);
constexpr int SettleLimitMs = 60000;
constexpr int ReadyTimeoutMs = 30000;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_idle: %s\n", what);
    giveUp();
}

// A private HOME with its XDG folders and runtime folder, for the process and its children.
QProcessEnvironment privateHome(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* name, const QString& value) {
        QDir().mkpath(value);
        environment.insert(QString::fromLatin1(name), value);
        qputenv(name, value.toUtf8());
    };
    set("HOME", home);
    set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    set("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    set("XDG_RUNTIME_DIR", home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// What a process or one of its threads has used so far: CPU seconds and wake-ups (voluntary context
// switches).
struct Usage {
    double cpuSeconds = 0;
    qint64 wakeUps = 0;
    QString threadName;
};

// Each live thread's usage, by thread id.
QHash<QString, Usage> threadUsagesOf(qint64 pid)
{
    QHash<QString, Usage> usages;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        fail("a process ended early");
    for (const QString& task : threads) {
        Usage& usage = usages[task];
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            usage.threadName = QString::fromUtf8(comm.readAll().trimmed());
        // The first field: nanoseconds spent on a CPU.
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            usage.cpuSeconds = double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
        QFile status(tasks + u'/' + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // A preemption (nonvoluntary_ctxt_switches) is the machine's doing, not a wake-up.
            if (line.startsWith("voluntary_ctxt_switches:"))
                usage.wakeUps += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return usages;
}

// The process's CPU seconds so far, user and system, from /proc/<pid>/stat: threads that ended
// count too. In clock ticks (10 ms).
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        fail("a process ended early");
    const QByteArray text = stat.readAll();
    // The name may hold spaces; from the state (the third field) on, the fields are plain: utime and
    // stime are the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(14 - 3).toLongLong() + fields.value(15 - 3).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

Usage usageOf(qint64 pid)
{
    Usage sum;
    for (const Usage& usage : threadUsagesOf(pid)) {
        sum.cpuSeconds += usage.cpuSeconds;
        sum.wakeUps += usage.wakeUps;
    }
    return sum;
}

// A process's usage over a stretch of time. A thread that ends meanwhile (a pool thread that expires)
// takes its figures with it, so each thread is looked at every second and counted as last seen: a sum
// over the live threads at both ends could even go down.
class UsageWatch {
public:
    explicit UsageWatch(qint64 pid) : m_pid(pid), m_first(threadUsagesOf(pid)), m_last(m_first) {}

    void look() { m_last.insert(threadUsagesOf(m_pid)); }

    Usage used() const
    {
        Usage used;
        for (auto it = m_last.cbegin(); it != m_last.cend(); ++it) {
            const Usage first = m_first.value(it.key());
            used.cpuSeconds += it->cpuSeconds - first.cpuSeconds;
            used.wakeUps += it->wakeUps - first.wakeUps;
        }
        return used;
    }

    // "name: wake-ups" of each thread that woke, for where they come from.
    QStringList wokenThreads() const
    {
        QStringList woken;
        for (auto it = m_last.cbegin(); it != m_last.cend(); ++it) {
            const qint64 wakeUps = it->wakeUps - m_first.value(it.key()).wakeUps;
            if (wakeUps > 0)
                woken << QStringLiteral("%1 %2").arg(it->threadName).arg(wakeUps);
        }
        return woken;
    }

private:
    qint64 m_pid;
    QHash<QString, Usage> m_first;
    QHash<QString, Usage> m_last;
};

// Resident and proportional set size in kB.
struct Memory {
    qint64 rssKb = 0;
    qint64 pssKb = 0;
    // Of the RSS: shared memory, the window buffers shared with the X server.
    qint64 sharedBuffersKb = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory memory;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        fail("smaps_rollup can't be read");
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "Rss:")
            memory.rssKb = fields[1].toLongLong();
        else if (fields[0] == "Pss:")
            memory.pssKb = fields[1].toLongLong();
    }
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        fail("smaps can't be read");
    bool shared = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (!line.contains(':') || line.indexOf(' ') < line.indexOf(':')) {
            // A mapping's first line: address range, permissions, offset, device, inode, name.
            shared = line.contains("memfd:") || line.contains("SYSV") || line.contains("/dev/shm/");
        } else if (shared && line.startsWith("Rss:")) {
            memory.sharedBuffersKb += line.simplified().split(' ').value(1).toLongLong();
        }
    }
    return memory;
}

// The libraries among `names` that the process has mapped.
QStringList mappedLibraries(qint64 pid, const QStringList& names)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        fail("maps can't be read");
    const QString all = QString::fromLocal8Bit(maps.readAll());
    QStringList found;
    for (const QString& name : names) {
        if (all.contains(u'/' + name))
            found << name;
    }
    return found;
}

// A copy of the process's smaps in QV_BENCH_SMAPS_DIR, when it is set.
void keepSmaps(qint64 pid, const char* name)
{
    const QString folder = qEnvironmentVariable("QV_BENCH_SMAPS_DIR");
    if (folder.isEmpty())
        return;
    QFile source(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile copy(folder + u'/' + QLatin1String(name));
    if (QDir().mkpath(folder) && source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(source.readAll());
}

// An icon of its own for tile `index`, as the icons of different files are.
QImage distinctIcon(int index)
{
    QImage image(Icons::IconSide, Icons::IconSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(index * 37 % 360, 150, 230));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(index * 91 % 360, 210, 120));
    painter.drawEllipse(QRect(24 + index % 16 * 14, 40 + index / 16 % 16 * 12, 220, 260));
    painter.setBrush(QColor::fromHsv(index * 53 % 360, 90, 60));
    painter.drawRect(QRect(280 - index % 11 * 9, 300, 150 + index % 7 * 12, 140));
    return image;
}

enum class Icon { OfTheFolder, OfItsOwn };

// Stores `count` folder tiles into the grid database of this process's HOME, each with the icon of the
// folder or with one of its own.
void storeTiles(const QString& home, int count, Icon icon = Icon::OfTheFolder)
{
    GridDatabase::resetSharedGridDatabase();
    UserDefaults::resetStandard();
    Icons::resetSharedIcons();
    GridDatabase::sharedGridDatabase().loadDatabase();
    for (int i = 0; i < count; ++i) {
        const QString folder = home + QStringLiteral("/Folders/Folder %1").arg(i + 1, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        const GridActionPtr tile = GridAction::initWithPath(folder);
        if (!tile)
            fail("a folder tile could not be made");
        tile->setPosition(i);
        if (!tile->createWithReload(false))
            fail("a folder tile could not be stored");
        if (icon == Icon::OfItsOwn && !Icons::sharedIcons().saveIcon(distinctIcon(i), tile->aId()))
            fail("a tile's icon could not be stored");
    }
    // An ordinary later launch: the icons were renewed for this version already.
    UserDefaults::standard().setObject(AppDelegate::versionNumber(QStringLiteral(QV_VERSION)),
                                       QStringLiteral("CurrentAppVersion"));
    // ... and this version's welcome pages were seen (they would load the web engine).
    UserDefaults::standard().setObject(QVariantMap{{SplashScreenController::UpdatesVersion, true}},
                                       SplashScreenController::ShownUpdatesKey);
    UserDefaults::standard().synchronize();
}

// The bytes of the images one tile draws at the screen's scale, as the grid draws them for an icon
// of `points`: the icon decoded at its drawn size, the tile's picture (the icon drawn with its
// effects, as big) and the picture of its name (15 points wider than the icon, 20 high).
double drawnBytesPerTile(double points, double scale)
{
    const double side = std::ceil(points * scale);
    const double name = std::ceil((points + 15) * scale) * std::ceil(20 * scale);
    return 4 * (side * side * 2 + name);
}

// Waits until the program started with HOME `home` listens for later launches.
void waitUntilListening(const QString& home)
{
    const QString socket = home + QStringLiteral("/run/quorvane.socket");
    const QDeadlineTimer ready(ReadyTimeoutMs);
    while (!QFileInfo::exists(socket)) {
        if (ready.hasExpired())
            fail("quorvane did not start listening");
        QThread::msleep(10);
    }
}

// Start-up work (icons decoded and cached, tiles laid out) may outlast a fixed wait on a busy
// machine: waits until two seconds passed with under 5 ms of CPU time on the live threads and no
// more than a clock tick in all (a pool thread that ended meanwhile took its own figures with it).
// Answers false when the limit ended the wait instead.
bool settle(qint64 pid)
{
    const QDeadlineTimer settleLimit(SettleLimitMs);
    Usage before = usageOf(pid);
    double processBefore = processCpuSeconds(pid);
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    while (!settleLimit.hasExpired()) {
        QThread::msleep(SettleMs);
        const Usage now = usageOf(pid);
        const double processNow = processCpuSeconds(pid);
        const bool quiet = now.cpuSeconds - before.cpuSeconds < 0.005 && processNow - processBefore <= tick * 1.5;
        before = now;
        processBefore = processNow;
        if (quiet)
            return true;
    }
    return false;
}

void start(QProcess& process, const QProcessEnvironment& environment, const QString& program);
void stop(QProcess& process);

// Whether a later launch with --toggle-grid was taken by the running program.
bool toggleTaken(const QProcessEnvironment& environment)
{
    QProcess opener;
    opener.setProcessEnvironment(environment);
    opener.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane"),
                 {QStringLiteral("--toggle-grid")});
    return opener.waitForFinished(ReadyTimeoutMs) && opener.exitStatus() == QProcess::NormalExit &&
           opener.exitCode() == 0;
}

// Waits until the program's grid window is mapped (`shown`) or no longer is; answers its id when shown.
QString waitForGridWindow(const QProcessEnvironment& environment, qint64 pid, bool shown)
{
    const QDeadlineTimer limit(ReadyTimeoutMs);
    for (;;) {
        const QString window = shownGridWindow(environment, pid);
        if (window.isEmpty() != shown)
            return window;
        if (limit.hasExpired())
            fail(shown ? "the grid window was not mapped" : "the grid window stayed mapped");
    }
}

// Opens or closes the grid of the running program through a later launch, waits until its window is
// mapped or unmapped, and lets the program settle; answers the window's id when opened.
QString toggleGrid(const QProcessEnvironment& environment, qint64 pid, bool open)
{
    if (!toggleTaken(environment))
        fail("a later launch with --toggle-grid was not taken");
    const QString window = waitForGridWindow(environment, pid, open);
    settle(pid);
    return window;
}

// The icon size the mapped grid window draws its tiles at, in points: the window is (size +
// ColumnGap) * columns + WidthInset wide, with as many columns as a section of `tiles` asks for.
double shownIconPoints(const QProcessEnvironment& environment, const QString& window, int tiles, double scale)
{
    QProcess geometry;
    geometry.setProcessEnvironment(environment);
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!geometry.waitForFinished(ReadyTimeoutMs))
        fail("the grid window's geometry could not be read");
    double width = 0;
    for (const QByteArray& line : geometry.readAllStandardOutput().split('\n')) {
        if (line.startsWith("WIDTH="))
            width = line.mid(6).toDouble() / scale;
    }
    const double columns = double(GridColumns::numCols(std::min(tiles, 50)));
    if (width <= 0 || columns < 1)
        fail("the grid window's width is not known");
    return (width - GridLayer::WidthInset) / columns - GridLayout::ColumnGap;
}

// A program with more tiles, for the memory of one more opened tile.
struct MoreRun {
    int count = 0;
    QString home;
    QProcessEnvironment environment;
    double perTileKb = 0;
    qint64 openedBuffersKb = 0;
    double shownPoints = 0;
    // Settled, its grid never opened; and after its grid was opened during start-up and closed.
    Memory neverOpened{};
    Memory closedEarly{};
};

// Starts the program once and lets it settle, so that the next start is a later launch.
void startOnce(const QProcessEnvironment& environment, const QString& home)
{
    QProcess first;
    start(first, environment, QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane"));
    waitUntilListening(home);
    settle(first.processId());
    stop(first);
    QFile::remove(home + QStringLiteral("/run/quorvane.socket"));
}

void start(QProcess& process, const QProcessEnvironment& environment, const QString& program)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    if (!process.waitForStarted())
        fail("a program did not start");
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Sees, through an X connection of this process's own, when a program's tray icon is embedded: a
// window of the program (by _NET_WM_PID) taken out of the root window and mapped. The wrapper runs no
// window manager, so the only one to reparent a window is the tray.
class TrayEmbedWatch {
public:
    TrayEmbedWatch()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            fail("no X connection for the tray watch");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            fail("_NET_WM_PID is not known to the X server");
        m_pidAtom = atom->atom;
        std::free(atom);
        xcb_flush(m_connection);
    }
    ~TrayEmbedWatch() { xcb_disconnect(m_connection); }
    TrayEmbedWatch(const TrayEmbedWatch&) = delete;
    TrayEmbedWatch& operator=(const TrayEmbedWatch&) = delete;

    // Milliseconds from `started` until a window of process `pid` left the root and was mapped.
    double waitForEmbedded(qint64 pid, const QElapsedTimer& started)
    {
        const QDeadlineTimer limit(ReadyTimeoutMs);
        xcb_window_t icon = XCB_NONE;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_REPARENT_NOTIFY && icon == XCB_NONE) {
                    const auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                    if (reparent->event == m_root && reparent->parent != m_root && pidOf(reparent->window) == pid) {
                        icon = reparent->window;
                        // It may have been mapped before its events were asked for.
                        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                        xcb_change_window_attributes(m_connection, icon, XCB_CW_EVENT_MASK, &mask);
                        if (mapped(icon)) {
                            std::free(event);
                            return double(started.nsecsElapsed()) / 1e6;
                        }
                    }
                } else if (type == XCB_MAP_NOTIFY && icon != XCB_NONE &&
                           reinterpret_cast<xcb_map_notify_event_t*>(event)->window == icon) {
                    std::free(event);
                    return double(started.nsecsElapsed()) / 1e6;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection))
                fail("the tray watch lost its X connection");
            if (limit.hasExpired())
                fail("a tray icon was not embedded");
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&descriptor, 1, 100);
        }
    }

private:
    qint64 pidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    bool mapped(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool isMapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return isMapped;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

// The time from a program's start until its tray icon is embedded; the program is stopped again.
double startToEmbedded(TrayEmbedWatch& watch, const QProcessEnvironment& environment, const QString& program)
{
    QProcess process;
    QElapsedTimer started;
    started.start();
    start(process, environment, program);
    const double ms = watch.waitForEmbedded(process.processId(), started);
    stop(process);
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    // A program started without a session bus would have one started for it, which outlives it: this
    // runs inside a private bus that ends with it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::vector<char*> arguments{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        fail("dbus-run-session could not be started");
    }
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs an X server with a tray: run it inside tests/with-xvfb-tray.sh");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : sized(60, 1);
    printLoad("at the start");

    QTemporaryDir root;
    if (qEnvironmentVariableIsSet("QV_BENCH_KEEP_HOMES")) {
        root.setAutoRemove(false);
        std::printf("HOME folders kept in %s\n", qPrintable(root.path()));
    }
    const QString quorvanePath = QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane");
    const QProcessEnvironment bareEnvironment = privateHome(root.path() + QStringLiteral("/bare"));
    // Set last: this process stores the tiles into the program's HOME.
    const QString home = root.path() + QStringLiteral("/quorvane");
    std::vector<MoreRun> moreRuns;
    for (const int count : MoreTiles) {
        const QString moreHome = root.path() + QStringLiteral("/more-%1").arg(count);
        moreRuns.push_back({count, moreHome, privateHome(moreHome)});
        storeTiles(moreHome, count);
    }
    const QString closeHome = root.path() + QStringLiteral("/close");
    const QProcessEnvironment closeEnvironment = privateHome(closeHome);
    storeTiles(closeHome, CloseTiles);

    const QProcessEnvironment environment = privateHome(home);
    storeTiles(home, TileCount);
    const double scale = app.primaryScreen() ? app.primaryScreen()->devicePixelRatio() : 1.0;
    GridDatabase::resetSharedGridDatabase();
    startOnce(closeEnvironment, closeHome);
    for (const MoreRun& run : moreRuns)
        startOnce(run.environment, run.home);
    startOnce(environment, home);

    // Start to tray icon embedded, the two programs in turns, each a later launch.
    std::vector<double> ourStarts;
    std::vector<double> bareStarts;
    {
        TrayEmbedWatch watch;
        const QString barePath = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_tray");
        // A first round of each, not counted, reads both from the disk.
        startToEmbedded(watch, environment, quorvanePath);
        startToEmbedded(watch, bareEnvironment, barePath);
        for (int round = 0; round < StartRounds; ++round) {
            ourStarts.push_back(startToEmbedded(watch, environment, quorvanePath));
            bareStarts.push_back(startToEmbedded(watch, bareEnvironment, barePath));
        }
        QFile::remove(home + QStringLiteral("/run/quorvane.socket"));
    }

    QProcess quorvane;
    QProcess bare;
    start(quorvane, environment, quorvanePath);
    start(bare, bareEnvironment, QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_tray"));
    waitUntilListening(home);
    const bool ourSettled = settle(quorvane.processId());
    const bool bareSettled = settle(bare.processId());

    UsageWatch ourWatch(quorvane.processId());
    UsageWatch bareWatch(bare.processId());
    for (int second = 0; second < seconds; ++second) {
        QThread::sleep(1);
        ourWatch.look();
        bareWatch.look();
    }
    const Usage ourUsage = ourWatch.used();
    const Usage bareUsage = bareWatch.used();
    const Memory ourMemory = memoryOf(quorvane.processId());
    const Memory bareMemory = memoryOf(bare.processId());
    keepSmaps(quorvane.processId(), "quorvane-idle");
    keepSmaps(bare.processId(), "bare-idle");
    const QStringList optional{QStringLiteral("libQt6Multimedia.so"), QStringLiteral("libpulse.so"),
                               QStringLiteral("libQt6Network.so"),    QStringLiteral("libgssapi_krb5.so"),
                               QStringLiteral("libQt6Svg.so"),        QStringLiteral("libQt6WebEngineCore.so")};
    const QStringList ourLibraries = mappedLibraries(quorvane.processId(), optional);
    const QString ourWindow = toggleGrid(environment, quorvane.processId(), true);
    const double ourShownPoints = shownIconPoints(environment, ourWindow, TileCount, scale);
    const Memory opened = memoryOf(quorvane.processId());
    keepSmaps(quorvane.processId(), "quorvane-opened");
    stop(quorvane);
    stop(bare);

    // The same with more tiles, for the memory of one more opened tile; before the opening, the memory
    // of a grid never opened.
    for (MoreRun& run : moreRuns) {
        QProcess more;
        start(more, run.environment, quorvanePath);
        waitUntilListening(run.home);
        settle(more.processId());
        run.neverOpened = memoryOf(more.processId());
        const QString window = toggleGrid(run.environment, more.processId(), true);
        run.shownPoints = shownIconPoints(run.environment, window, run.count, scale);
        const Memory moreOpened = memoryOf(more.processId());
        keepSmaps(more.processId(), qPrintable(QStringLiteral("quorvane-opened-%1").arg(run.count)));
        stop(more);
        run.perTileKb = double(moreOpened.rssKb - opened.rssKb) / (run.count - TileCount);
        run.openedBuffersKb = moreOpened.sharedBuffersKb;
    }
    // The grid opened by a later launch as soon as the program listens, while its start-up reads the
    // icons, then closed.
    for (MoreRun& run : moreRuns) {
        QProcess early;
        start(early, run.environment, quorvanePath);
        waitUntilListening(run.home);
        toggleGrid(run.environment, early.processId(), true);
        toggleGrid(run.environment, early.processId(), false);
        run.closedEarly = memoryOf(early.processId());
        keepSmaps(early.processId(), qPrintable(QStringLiteral("quorvane-closed-early-%1").arg(run.count)));
        stop(early);
    }
    // Opened once settled and closed, then reopened.
    QProcess closing;
    start(closing, closeEnvironment, quorvanePath);
    waitUntilListening(closeHome);
    settle(closing.processId());
    const Memory beforeOpening = memoryOf(closing.processId());
    const double cpuBeforeOpening = processCpuSeconds(closing.processId());
    toggleGrid(closeEnvironment, closing.processId(), true);
    const Memory firstOpened = memoryOf(closing.processId());
    const double firstOpenCpu = processCpuSeconds(closing.processId()) - cpuBeforeOpening;
    toggleGrid(closeEnvironment, closing.processId(), false);
    const Memory afterClosing = memoryOf(closing.processId());
    keepSmaps(closing.processId(), "quorvane-closed");
    const double cpuBeforeReopening = processCpuSeconds(closing.processId());
    toggleGrid(closeEnvironment, closing.processId(), true);
    const double reopenCpu = processCpuSeconds(closing.processId()) - cpuBeforeReopening;
    const Memory reopened = memoryOf(closing.processId());
    stop(closing);

    // The first start with 2,000 tiles, each with an icon of its own.
    const QString firstHome = root.path() + QStringLiteral("/first");
    const QProcessEnvironment firstEnvironment = privateHome(firstHome);
    storeTiles(firstHome, FirstStartTiles, Icon::OfItsOwn);
    QDir(firstHome + QStringLiteral("/.cache")).removeRecursively();
    // Kept as it was before its first start, for profiling that start by hand.
    if (!root.autoRemove())
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-a"), firstHome, firstHome + QStringLiteral("-unstarted")});
    QElapsedTimer sinceStart;
    QProcess firstStart;
    sinceStart.start();
    start(firstStart, firstEnvironment, quorvanePath);
    waitUntilListening(firstHome);
    while (!toggleTaken(firstEnvironment)) {
        if (sinceStart.elapsed() > SettleLimitMs)
            fail("the first start never took a later launch");
    }
    waitForGridWindow(firstEnvironment, firstStart.processId(), true);
    const double usableSeconds = double(sinceStart.elapsed()) / 1000;
    const bool firstQuiet = settle(firstStart.processId());
    const double quietSeconds = double(sinceStart.elapsed() - SettleMs) / 1000;
    const qint64 drawnCopies =
        QDir(firstHome + QStringLiteral("/.cache/Quorvane 3/Icons")).entryList(QDir::Files).size();
    stop(firstStart);

    const double ourCpu = ourUsage.cpuSeconds * 1000;
    const double bareCpu = bareUsage.cpuSeconds * 1000;
    const qint64 ourWakeUps = ourUsage.wakeUps;
    const qint64 bareWakeUps = bareUsage.wakeUps;
    if (isShortRun())
        std::printf("A short run: a few tiles, no figure to be read against its target\n");
    const double ourStart = median(ourStarts);
    const double bareStart = median(bareStarts);
    const double startRatio = ourStart / std::max(1e-3, bareStart);
    std::printf("start to tray icon embedded (from the process's start until its icon's window was reparented into "
                "the tray and mapped; median of %d rounds in turns, %d tiles): quorvane %.1f ms (%.1f to %.1f), bare "
                "tray program %.1f ms (%.1f to %.1f); ratio %.2f, target at most 1.1: %s\n",
                StartRounds, TileCount, ourStart, *std::min_element(ourStarts.begin(), ourStarts.end()),
                *std::max_element(ourStarts.begin(), ourStarts.end()), bareStart,
                *std::min_element(bareStarts.begin(), bareStarts.end()),
                *std::max_element(bareStarts.begin(), bareStarts.end()), startRatio, target(startRatio <= 1.1));
    std::printf("Idle for %d s with %d tiles, grid closed, no task, no drag, watched from the moment each program had "
                "used under 5 ms of CPU time in %.0f s\n",
                seconds, TileCount, SettleMs / 1000.0);
    for (const auto& [name, settled] :
         {std::pair{"quorvane", ourSettled}, std::pair{"the bare tray program", bareSettled}})
        if (!settled)
            std::printf("             %s was NOT quiet after %d s of settling: the watch began while it still "
                        "worked\n",
                        name, SettleLimitMs / 1000);
    std::printf("CPU time     quorvane %8.2f ms   bare tray program %8.2f ms   target at most the bare one's: %s\n",
                ourCpu, bareCpu, target(ourCpu <= bareCpu));
    std::printf("wake-ups     quorvane %8lld      bare tray program %8lld      (%.2f and %.2f a second; voluntary "
                "context switches) target at most the bare one's: %s\n",
                static_cast<long long>(ourWakeUps), static_cast<long long>(bareWakeUps), double(ourWakeUps) / seconds,
                double(bareWakeUps) / seconds, target(ourWakeUps <= bareWakeUps));
    if (const QStringList woken = ourWatch.wokenThreads(); !woken.isEmpty())
        std::printf("             quorvane's threads that woke: %s\n", qPrintable(woken.join(QStringLiteral(", "))));
    const double rssRatio = double(ourMemory.rssKb) / double(std::max<qint64>(1, bareMemory.rssKb));
    std::printf("memory RSS   quorvane %8.1f MiB  bare tray program %8.1f MiB  ratio %.2f, target at most 1.3: %s\n",
                double(ourMemory.rssKb) / 1024, double(bareMemory.rssKb) / 1024, rssRatio, target(rssRatio <= 1.3));
    std::printf("memory PSS   quorvane %8.1f MiB  bare tray program %8.1f MiB  (ratio %.2f)\n",
                double(ourMemory.pssKb) / 1024, double(bareMemory.pssKb) / 1024,
                double(ourMemory.pssKb) / double(std::max<qint64>(1, bareMemory.pssKb)));
    std::printf("grid opened  quorvane RSS %.1f MiB, PSS %.1f MiB: %.0f kB (RSS) per tile, window buffers included; "
                "icons shown at %.0f points; window buffers shared with the X server %.1f MiB\n",
                double(opened.rssKb) / 1024, double(opened.pssKb) / 1024,
                double(opened.rssKb - ourMemory.rssKb) / TileCount, ourShownPoints,
                double(opened.sharedBuffersKb) / 1024);
    for (const MoreRun& run : moreRuns) {
        const double drawnBytes = drawnBytesPerTile(run.shownPoints, scale);
        const double tileRatio = run.perTileKb * 1024 / std::max(1.0, drawnBytes);
        std::printf("opened tile  %.1f kB (RSS, grid opened with %d tiles against %d, per added tile); "
                    "a tile draws %.1f kB of images at scale %g (icon, tile and name pictures at the %.0f points the "
                    "grid shows); ratio %.2f, target at most 1.5: %s\n",
                    run.perTileKb, run.count, TileCount, drawnBytes / 1024, scale, run.shownPoints, tileRatio,
                    target(tileRatio <= 1.5));
        std::printf("             window buffers shared with the X server: %.1f MiB with %d tiles, %.1f MiB with %d "
                    "(bounded by the screen, not by the tile count)\n",
                    double(run.openedBuffersKb) / 1024, run.count, double(opened.sharedBuffersKb) / 1024, TileCount);
    }
    for (const MoreRun& run : moreRuns) {
        const double ratio = double(run.closedEarly.rssKb) / double(std::max<qint64>(1, run.neverOpened.rssKb));
        std::printf("closed grid  %d tiles, opened by a later launch during start-up: RSS %.1f MiB after closing, "
                    "%.1f MiB never opened; ratio %.2f, target at most 1.2: %s\n",
                    run.count, double(run.closedEarly.rssKb) / 1024, double(run.neverOpened.rssKb) / 1024, ratio,
                    target(ratio <= 1.2));
    }
    const double closedRatio = double(afterClosing.rssKb) / double(std::max<qint64>(1, beforeOpening.rssKb));
    std::printf("closed grid  %d tiles, opened once settled: RSS %.1f MiB before opening, %.1f MiB opened, %.1f MiB "
                "after closing, %.1f MiB reopened; after closing / before opening: %.2f, target at most 1.2: %s\n",
                CloseTiles, double(beforeOpening.rssKb) / 1024, double(firstOpened.rssKb) / 1024,
                double(afterClosing.rssKb) / 1024, double(reopened.rssKb) / 1024, closedRatio,
                target(closedRatio <= 1.2));
    const double reopenRatio = reopenCpu / std::max(1e-3, firstOpenCpu);
    std::printf("             program CPU time (utime + stime): first opening %.0f ms, reopening %.0f ms; ratio %.2f, "
                "target: the reopening at most 1.5 times the first opening: %s\n",
                firstOpenCpu * 1000, reopenCpu * 1000, reopenRatio, target(reopenRatio <= 1.5));
    std::printf("first start  %d tiles with icons of their own, without drawn-size copies: grid window mapped after "
                "a later launch's --toggle-grid %.1f s after the start, target at most 2 s: %s; ",
                FirstStartTiles, usableSeconds, target(usableSeconds <= 2));
    if (firstQuiet)
        std::printf("quiet after %.1f s, target at most 8 s: %s", quietSeconds, target(quietSeconds <= 8));
    else
        std::printf("NOT quiet after %d s, target at most 8 s: %s", SettleLimitMs / 1000, target(false));
    std::printf("; %lld drawn-size copies written\n", static_cast<long long>(drawnCopies));
    std::printf("libraries that only some features need, mapped by quorvane: %s\n",
                ourLibraries.isEmpty() ? "none" : qPrintable(ourLibraries.join(QStringLiteral(", "))));
    printLoad("at the end");
    return verdict();
}
