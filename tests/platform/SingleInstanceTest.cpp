/*
 * Checks that one instance per key and folder becomes primary and that later ones pass it their
 * arguments and report Forwarded. Some tests keep all instances in this process and watch the
 * signal; others start a helper program, whose log file and exit code show what arrived. The
 * instances meet through a lock file and a local socket, so leftovers of a killed process, an old
 * lock and a silent lock holder are tried too. The tests share one folder path, and the hand-over
 * test needs it to hold no lock at the start.
 */
#include "SingleInstance.h"

#include "TestEnvironment.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {
// Some checks below spell out quorvane.lock, so this key and those paths have to change together.
const QString Key = QStringLiteral("quorvane");

// Given to the in-process instances and to the helper alike, so that they compete for the same
// lock.
QString runtimeFolder()
{
    return TestEnvironment::home() + QStringLiteral("/runtime");
}

QString helperPath()
{
    return TestEnvironment::buildPath() + QStringLiteral("/bin/qv_startup_helper");
}

// Each entry is something a hand-over could damage: a percent escape, spaces with non-ASCII
// letters, leading dashes, a line break, and an empty last argument that careless splitting would
// lose.
const QStringList SampleArguments = {QStringLiteral("quorvane://Resize%20Images"),
                                     QStringLiteral("/tmp/two words/Ünïcode.qvbundle"), QStringLiteral("--toggle-grid"),
                                     QStringLiteral("line one\nline two"), QString()};

// The primary helper process, started and waited for until it listens.
class PrimaryProcess {
public:
    explicit PrimaryProcess(const QString& logPath)
    {
        m_process.start(helperPath(), {QStringLiteral("single-instance"), runtimeFolder(), logPath});
        QByteArray output;
        // Output is collected across reads because the word may arrive in pieces. If the wait runs
        // out, started() stays false, so callers assert it before going on.
        m_started = TestEnvironment::waitUntil([&] {
            output += m_process.readAllStandardOutput();
            return output.contains("primary");
        });
    }
    ~PrimaryProcess()
    {
        // A test that fails early leaves the helper running; it is ended here so that it can't
        // keep the lock into the next test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool started() const { return m_started; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};

// Returns the exit code of a launch, or -1 if it didn't finish within 30 seconds or crashed, so
// neither case can pass for the expected 0.
int runSecondLaunch(const QStringList& arguments, const QString& logPath)
{
    QProcess second;
    second.start(helperPath(), QStringList{QStringLiteral("single-instance"), runtimeFolder(), logPath} + arguments);
    if (!second.waitForFinished(30000))
        return -1;
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// Reads one JSON array per line. JSON escapes line breaks inside strings, so splitting on them
// can't cut an argument in two. A log that can't be opened gives an empty result, which lets
// callers poll before it exists.
QList<QStringList> loggedArgumentLists(const QString& logPath)
{
    QList<QStringList> lists;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return lists;
    for (const QByteArray& line : log.readAll().split('\n')) {
        // The piece after the final line break is empty; a launch without arguments would still be
        // written as an array.
        if (line.isEmpty())
            continue;
        QStringList list;
        for (const QJsonValue& value : QJsonDocument::fromJson(line).array())
            list << value.toString();
        lists << list;
    }
    return lists;
}
} // namespace

TEST(SingleInstance, LaterInstanceInTheSameProcessHandsOverItsArguments)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({QStringLiteral("ignored")}), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::argumentsReceived);

    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start(SampleArguments), SingleInstance::Role::Forwarded);
    SingleInstance third(Key, runtimeFolder());
    EXPECT_EQ(third.start({}), SingleInstance::Role::Forwarded);

    // Nothing runs the event loop between the launches and this count, so both signals must have
    // come before start returned. The empty list counts as a message too.
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(0).at(0).toStringList(), SampleArguments);
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList());
}

TEST(SingleInstance, RuntimeFilesAreForTheUserOnly)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(runtimeFolder()).permissions() & others, QFile::Permissions());
    // A missing file would report no permissions and pass the next check, so its existence is
    // established first.
    ASSERT_TRUE(QFileInfo::exists(primary.serverPath()));
    EXPECT_EQ(QFileInfo(primary.serverPath()).permissions() & others, QFile::Permissions());
}

TEST(SingleInstance, SecondProgramHandsItsArgumentsToTheRunningOneAndEnds)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/received.log");
    PrimaryProcess primary(logPath);
    ASSERT_TRUE(primary.started());

    EXPECT_EQ(runSecondLaunch(SampleArguments, logPath), 0);
    EXPECT_EQ(runSecondLaunch({QStringLiteral("--toggle-grid")}, logPath), 0);
    // A launch may end before the primary has written its log, so the log is polled.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return loggedArgumentLists(logPath).size() == 2; }));
    EXPECT_EQ(loggedArgumentLists(logPath).at(0), SampleArguments);
    EXPECT_EQ(loggedArgumentLists(logPath).at(1), QStringList{QStringLiteral("--toggle-grid")});

    // The running one is still the only one: a third launch is handed over too, and it can end it.
    EXPECT_EQ(runSecondLaunch({QStringLiteral("--quit")}, logPath), 0);
    ASSERT_TRUE(primary.process().waitForFinished(30000));
    // The helper is expected to end with 10 after --quit, so a plain exit with 0 doesn't pass.
    EXPECT_EQ(primary.process().exitCode(), 10);
}

TEST(SingleInstance, AKilledInstanceLeavesNoLockBehind)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/received.log");
    {
        PrimaryProcess killed(logPath);
        ASSERT_TRUE(killed.started());
        ::kill(pid_t(killed.process().processId()), SIGKILL);
        // Waiting also reaps the child; until then its process id still exists and the lock could
        // look held.
        ASSERT_TRUE(killed.process().waitForFinished(30000));
    }
    // Makes sure there is a leftover to take over; without it the start below would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(runtimeFolder() + QStringLiteral("/quorvane.lock")));

    SingleInstance next(Key, runtimeFolder());
    EXPECT_EQ(next.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&next, &SingleInstance::argumentsReceived);
    SingleInstance later(Key, runtimeFolder());
    EXPECT_EQ(later.start({QStringLiteral("--toggle-grid")}), SingleInstance::Role::Forwarded);
    EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstance, AHandOverOnlyReachesARunningInstanceAndTakesNothingWhenNoneRuns)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/received.log");
    const auto takesNothing = [](const char* what) {
        SCOPED_TRACE(what);
        SingleInstance later(Key, runtimeFolder());
        EXPECT_EQ(later.handOver({QStringLiteral("--toggle-grid")}), SingleInstance::Role::None);
        // In the second use the killed process has left its lock file, so this also expects
        // handOver to clear it away.
        EXPECT_FALSE(QFileInfo::exists(later.lockFilePath()));
    };
    takesNothing("nothing ever ran");
    {
        PrimaryProcess killed(logPath);
        ASSERT_TRUE(killed.started());
        ::kill(pid_t(killed.process().processId()), SIGKILL);
        ASSERT_TRUE(killed.process().waitForFinished(30000));
    }
    takesNothing("a killed instance left its lock and socket");

    // So the launch that asked can become the running one, and a later hand-over reaches it.
    SingleInstance next(Key, runtimeFolder());
    ASSERT_EQ(next.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&next, &SingleInstance::argumentsReceived);
    SingleInstance later(Key, runtimeFolder());
    EXPECT_EQ(later.handOver(SampleArguments), SingleInstance::Role::Forwarded);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), SampleArguments);
}

TEST(SingleInstance, AnInstanceThatRunsForHoursKeepsItsLock)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    QFile lock(primary.lockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    // QLockFile by default lets a lock go stale after 30 seconds. With the file dated three hours
    // back, the second launch is forwarded only if age doesn't count against a live holder.
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600), QFileDevice::FileModificationTime));
    lock.close();

    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start({}), SingleInstance::Role::Forwarded);
}

TEST(SingleInstance, ALockHolderThatNeverAnswersFailsTheLaunch)
{
    // QLockFile doesn't create missing folders, so the lock below would fail without this.
    QDir().mkpath(runtimeFolder());
    QLockFile holder(runtimeFolder() + QStringLiteral("/quorvane.lock"));
    // Zero turns off expiry by age. The holder owns the lock but listens on no socket, so the
    // launch can neither take over nor deliver its arguments.
    holder.setStaleLockTime(0);
    ASSERT_TRUE(holder.tryLock(0));

    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start({QStringLiteral("--toggle-grid")}, 300), SingleInstance::Role::Failed);
}

TEST(SingleInstance, MalformedMessagesAreRefusedAndTheInstanceKeepsServing)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::argumentsReceived);

    // QDataStream writes big-endian by default, so this gives eight bytes: the magic, then the
    // payload length.
    auto header = [](quint32 magic, quint32 length) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << magic << length;
        return bytes;
    };
    // Each case breaks one thing. The first has a length that matches its payload, the second is
    // one byte over the limit and sends no payload, so the header alone must be refused, and the
    // third is complete but can't be decoded.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"wrong magic", header(0x12345678, 4) + QByteArray(4, 'x')},
        {"oversized length", header(0x51565349, SingleInstance::MaxMessageBytes + 1)},
        {"payload that is no list", header(0x51565349, 3) + QByteArray("abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QLocalSocket socket;
        socket.connectToServer(primary.serverPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.bytes);
        socket.flush();
        // Refusal shows as the server closing the connection. The primary lives in this process,
        // so events have to run during the wait for it to read and disconnect.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(received.count(), 0);

    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start({QStringLiteral("--toggle-grid")}), SingleInstance::Role::Forwarded);
    // Exactly one: the three bad messages added nothing, and the proper launch after them still
    // got through.
    EXPECT_EQ(received.count(), 1);
}
