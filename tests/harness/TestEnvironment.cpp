/*
 * Gives each test a fresh state and offers helpers for files, waiting, processes and small disks.
 * The listener resets the state below before a test and installs responders that record alerts and
 * open panels and take their answers from scripted queues, so a test must script its answers after
 * it has started. The mount helpers work as a pair: inOwnMountNamespace() runs the test again in a
 * child process that may mount, and SmallDisk does the mounting there.
 */
#include "TestEnvironment.h"

#include "BundleLocator.h"
#include "Log.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <deque>
#include <sys/mount.h>
#include <unistd.h>

namespace {
// Shared by the listener, its responders and the accessors below. They stay readable after a test
// ends and are reset when the next one starts.
QString g_home;
std::vector<TestEnvironment::ShownAlert> g_alerts;
std::deque<int> g_answers;
std::vector<OpenPanel> g_openPanels;
std::deque<std::optional<QStringList>> g_openPanelAnswers;

void setDir(const char* var, const QString& path)
{
    // The folder is made before the variable names it. The variable holds for the whole process
    // and is inherited by its children.
    QDir().mkpath(path);
    qputenv(var, path.toUtf8());
}
} // namespace

namespace TestEnvironment {

void Listener::OnTestStart(const testing::TestInfo&)
{
    m_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qvtest-XXXXXX"));
    g_home = m_home->path();
    setDir("HOME", g_home);
    setDir("XDG_DATA_HOME", g_home + QStringLiteral("/.local/share"));
    setDir("XDG_CONFIG_HOME", g_home + QStringLiteral("/.config"));
    setDir("XDG_CACHE_HOME", g_home + QStringLiteral("/.cache"));
    setDir("XDG_STATE_HOME", g_home + QStringLiteral("/.local/state"));
    setDir("TMPDIR", g_home + QStringLiteral("/tmp"));
    UserDefaults::resetStandard();
    Scheduler::shared().reset();
    g_alerts.clear();
    g_answers.clear();
    // The alert is recorded before it is answered. With the script {2}, the first alert gets 2 and
    // the second falls back to the first button.
    Alert::setResponder([](const Alert& alert) {
        g_alerts.push_back({alert.style, alert.title, alert.text, alert.buttons});
        if (!g_answers.empty()) {
            const int answer = g_answers.front();
            g_answers.pop_front();
            return answer;
        }
        return int(Alert::FirstButton);
    });
    g_openPanels.clear();
    g_openPanelAnswers.clear();
    // The return type is spelled out because the two returns have different types. An empty
    // optional, scripted or by default, cancels the panel.
    OpenPanel::setResponder([](const OpenPanel& panel) -> std::optional<QStringList> {
        g_openPanels.push_back(panel);
        if (g_openPanelAnswers.empty())
            return std::nullopt;
        auto answer = g_openPanelAnswers.front();
        g_openPanelAnswers.pop_front();
        return answer;
    });
}

void Listener::OnTestEnd(const testing::TestInfo&)
{
    Scheduler::shared().reset();
    Log::setSink({});
    UserDefaults::resetStandard();
    // Deletes the folder with all the test left in it. home() keeps the old path until the next
    // test starts.
    m_home.reset();
}

QString home()
{
    return g_home;
}

QString sourcePath()
{
    // The variable, when set at run time, goes before the path compiled in.
    return qEnvironmentVariable("QV_SOURCE_DIR", QStringLiteral(QV_SOURCE_DIR));
}

QString fixturesPath()
{
    return sourcePath() + QStringLiteral("/tests/fixtures");
}

QString buildPath()
{
    return qEnvironmentVariable("QV_BUILD_DIR", QStringLiteral(QV_BUILD_DIR));
}

const std::vector<ShownAlert>& alerts()
{
    return g_alerts;
}

void scriptAlertAnswers(std::vector<int> answers)
{
    // Replaces answers left from an earlier script instead of adding to them.
    g_answers.assign(answers.begin(), answers.end());
}

const std::vector<OpenPanel>& openPanels()
{
    return g_openPanels;
}

void scriptOpenPanelAnswers(std::vector<std::optional<QStringList>> answers)
{
    g_openPanelAnswers.assign(answers.begin(), answers.end());
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion returns from this function only. The test is marked as failed, but the
    // caller goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Asks one last time, so a condition that came true during the last round still counts.
        if (deadline.hasExpired())
            return done();
        // Handles what is pending, for up to 20 ms, and returns early when there is nothing; the
        // short sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done())
            QThread::msleep(1);
    }
    return true;
}

int killWebPageProcesses()
{
    // Maps each process to its parent. All of /proc is read first, so that the loop at the end can
    // look up grandparents.
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this read; it is then left out.
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        // Counts from the last bracket: "42 (a) b) S 7" leaves "S" and "7", so index 1 is the
        // parent.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parents.insert(pid, rest.at(1).toLongLong());
    }
    const auto isZygote = [](qint64 pid) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = commandLine.readAll();
        // Both zygotes carry the type; the extra flag marks the one that is not for pages.
        return line.contains("--type=zygote") && !line.contains("--no-zygote-sandbox");
    };
    // A page process is forked by the zygote for pages (the other one starts helper processes) and
    // keeps the zygote's command line.
    int killed = 0;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        const qint64 zygote = it.value();
        // Only grandchildren of this process qualify, through a zygote that is its direct child,
        // so other programs' pages are spared. A process counts when the signal could be sent,
        // which doesn't mean it has already gone.
        if (parents.value(zygote) == getpid() && isZygote(zygote) && ::kill(pid_t(it.key()), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

} // namespace TestEnvironment

namespace TestEnvironment {

bool inOwnMountNamespace()
{
    // The variable is set for the child below, so the second run stops here and goes on with the
    // test's body.
    if (qEnvironmentVariable("QV_OWN_MOUNT_NAMESPACE") == QLatin1String("1"))
        return true;
    // Must be called from a running test, whose name picks the one test the child runs.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_OWN_MOUNT_NAMESPACE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Merged, so that an error printed by unshare itself shows up in the output read below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Mapping the user to root inside the new user namespace is what lets the child mount without
    // real root rights.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    EXPECT_TRUE(child.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (output.startsWith(QLatin1String("unshare:"))) {
        // The skip macro returns without a value, which a function answering bool can't do, hence
        // the lambda around it.
        [&] { GTEST_SKIP() << "no user namespaces here: " << output.toStdString(); }();
        return false;
    }
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 isn't enough: a run that skipped the test, or found none by that name,
    // also ends with 0 but reports 0 tests passed.
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
    return false;
}

SmallDisk::SmallDisk(const QString& folder) : m_folder(folder)
{
    QDir().mkpath(folder);
    // What the folder held before is hidden while this is mounted and shows again afterwards.
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
    EXPECT_TRUE(m_mounted) << "could not mount a file system over " << folder.toStdString();
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void SmallDisk::fill() const
{
    // Call this only while isMounted(), as the loop ends only when a write fails.
    QFile filler(m_folder + QStringLiteral("/filler"));
    // Unbuffered, so each write reaches the file system and its failure is seen at once.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    while (filler.write(QByteArray(4096, 'x')) > 0) {
    }
}

} // namespace TestEnvironment
