/*
 * Checks that one instance of the program runs at a time and that later launches hand their
 * arguments to it over a local socket. The first launch takes a kernel lock on a file and listens;
 * a later one finds the lock held, connects and sends. A second lock beside the user's data, with
 * an owner file that says where the holder runs, joins launches that have different runtime
 * folders. The tests play the parts with objects in this process, with a helper program, with a
 * shell that just holds a lock and with processes of another user. They cover killed holders,
 * leftover or foreign files, malformed messages and unreachable sockets.
 */
#include "SingleInstance.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {
// The lock file is named after this key, as in quorvane.lock. The helper program has the same word
// built in, and both must agree or the processes would not find each other.
const QString Key = QStringLiteral("quorvane");

// One folder for objects in this process and for the helper, so that they compete for the same
// lock. It is not created here: a test that needs it before any start makes it itself.
QString runtimeFolder()
{
    return TestEnvironment::home() + QStringLiteral("/runtime");
}

// The helper's exit code tells which role it got: 0 for forwarded, 10 for a primary that was told
// to quit, 2 for other outcomes.
QString helperPath()
{
    return TestEnvironment::buildPath() + QStringLiteral("/bin/qv_startup_helper");
}

// Chosen to break a careless hand-over: a percent escape, a blank with letters outside ASCII, an
// option, a line break inside one argument and an empty argument at the end. All five have to
// arrive as five.
const QStringList SampleArguments = {QStringLiteral("quorvane://Resize%20Images"),
                                     QStringLiteral("/tmp/two words/Ünïcode.qvbundle"), QStringLiteral("--toggle-grid"),
                                     QStringLiteral("line one\nline two"), QString()};

// The primary helper process, started and waited for until it listens.
class PrimaryProcess {
public:
    // The helper prints "primary" after its start has succeeded, so seeing the word means that it
    // listens. The output is collected over the polls, as the word may arrive in pieces. If it
    // doesn't come in time, started() stays false and the test's assertion stops there.
    explicit PrimaryProcess(const QString& logPath)
    {
        m_process.start(helperPath(), {QStringLiteral("single-instance"), runtimeFolder(), logPath});
        QByteArray output;
        m_started = TestEnvironment::waitUntil([&] {
            output += m_process.readAllStandardOutput();
            return output.contains("primary");
        });
    }
    // A helper left running would keep the lock, so it is killed unless it has ended already, as
    // it has in the tests that kill it or send it "--quit". Waiting afterwards makes sure it is
    // gone when the destructor returns.
    ~PrimaryProcess()
    {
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

// Runs the helper as a later launch and returns its exit code, or -1 if it crashed or did not end
// within 30 seconds. The wait blocks without turning this process's event loop, which suits a
// primary that is a process of its own.
int runSecondLaunch(const QStringList& arguments, const QString& logPath)
{
    QProcess second;
    second.start(helperPath(), QStringList{QStringLiteral("single-instance"), runtimeFolder(), logPath} + arguments);
    if (!second.waitForFinished(30000))
        return -1;
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// One process that takes the kernel's lock on the file $1 and keeps it until it is killed.
const QString HoldScript = QStringLiteral(R"(exec 9>>"$1" && flock --nonblock 9 && echo held && exec cat)");

// A real process that holds the kernel's lock on `path` until it is killed, as a running program
// holds it; it answers nothing.
class LockHolder {
public:
    // In the script, file descriptor 9 is opened for appending, which creates a missing file and
    // keeps the contents of an existing one. "held" is printed after the lock is taken. Then cat
    // replaces the shell, so a single process keeps the descriptor and killing it frees the lock.
    // The second "sh" fills $0, which makes the path $1.
    explicit LockHolder(const QString& path)
    {
        m_process.start(QStringLiteral("sh"), {QStringLiteral("-c"), HoldScript, QStringLiteral("sh"), path});
        QByteArray output;
        // The wait also ends when the process does, so a lock that is already taken shows at once
        // instead of after the time limit. That is why the output has to be looked at again
        // afterwards.
        m_holding = TestEnvironment::waitUntil([&] {
                        output += m_process.readAllStandardOutput();
                        return output.contains("held") || m_process.state() == QProcess::NotRunning;
                    }) &&
                    output.contains("held");
    }
    ~LockHolder() { end(); }
    bool holding() const { return m_holding; }
    // Returns once the process is gone, and its lock with it. Calling it again does nothing.
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_holding = false;
};

// Reads the helper's log, one JSON array for each received launch. Splitting at line breaks is
// right even for arguments that contain one, as JSON writes it as \n inside the string. A log that
// does not exist yet gives no lists, so tests can poll this.
QList<QStringList> loggedArgumentLists(const QString& logPath)
{
    QList<QStringList> lists;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return lists;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList list;
        for (const QJsonValue& value : QJsonDocument::fromJson(line).array())
            list << value.toString();
        lists << list;
    }
    return lists;
}

// The connections of later launches that this process still holds open on the primary instance's
// socket, as the kernel lists them: an accepted connection carries the path of the socket that
// listens, and only the listening one is marked as accepting.
qsizetype openConnections(const SingleInstance& primary)
{
    // First step: the inode numbers of all sockets this process has open. Each shows up as a link
    // such as socket:[12345]. Cutting 8 characters at the front and 1 at the end leaves 12345.
    QSet<QByteArray> held;
    // The links of sockets point to no real path, so they are listed under the System filter and
    // would be missed by a filter for files.
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t size =
            ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target, sizeof target);
        // readlink adds no closing zero byte and returns -1 on failure, hence the explicit size
        // and the empty text in that case.
        const QByteArray link(target, size > 0 ? qsizetype(size) : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            held.insert(link.mid(8, link.size() - 9));
    }
    constexpr QByteArrayView Accepting = "00010000";
    QFile table(QStringLiteral("/proc/net/unix"));
    EXPECT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray path = QFile::encodeName(primary.serverPath());
    qsizetype open = 0;
    // Num RefCount Protocol Flags Type St Inode Path
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Second step: the kernel's table of sockets. Runs of blanks are collapsed, then field 6
        // is the inode and the path starts at field 7. The path is joined again because it may
        // contain blanks itself.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Sockets without a path have 7 fields and drop out, and with them the connecting end of a
        // connection. The inode check leaves out sockets of other processes that carry the same
        // path.
        if (fields.size() >= 8 && fields.mid(7).join(' ') == path && fields[3] != Accepting && held.contains(fields[6]))
            ++open;
    }
    return open;
}
} // namespace

// The simplest hand-over, with all three instances in one process. It also shows that the lock
// works between objects of one process and not just between processes.
TEST(SingleInstance, LaterInstanceInTheSameProcessHandsOverItsArguments)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({QStringLiteral("ignored")}), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::argumentsReceived);

    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start(SampleArguments), SingleInstance::Role::Forwarded);
    SingleInstance third(Key, runtimeFolder());
    EXPECT_EQ(third.start({}), SingleInstance::Role::Forwarded);

    // Being told "forwarded" does not mean that the signal has been seen here yet, so the count is
    // waited for.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), SampleArguments);
    // A launch without arguments still sends a message, and the receiver gets an empty list rather
    // than no signal.
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList());
}

// The receiver runs an event loop of its own inside the signal, and the sender's connection closes
// while that loop is open. The primary must survive handling that close before its own emitting
// code has returned.
TEST(SingleInstance, AReceiverThatHoldsAModalLoopOpenOutlivesTheEndOfTheLaunchThatSentTheArguments)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    const QString logPath = TestEnvironment::home() + QStringLiteral("/unused.log");
    // The later launch ends, and its connection closes, while the receiver answers with a modal loop
    // open, as an alert keeps one; the closing is not always seen at the same point, hence the rounds.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess later;
        QStringList received;
        bool answered = false;
        // The receiver refers to variables of this round, so it is disconnected before the round
        // ends; otherwise the next round's signal would reach a receiver whose variables are gone.
        const QMetaObject::Connection connection =
            QObject::connect(&primary, &SingleInstance::argumentsReceived, [&](const QStringList& arguments) {
                received = arguments;
                QEventLoop modal;
                // Open until the launch has ended and its closed connection was taken in within it.
                QTimer check;
                QObject::connect(&check, &QTimer::timeout, &modal, [&] {
                    // Both conditions are needed: the launch can have ended while its closed
                    // connection is still waiting to be handled here.
                    if (later.state() == QProcess::NotRunning && openConnections(primary) == 0)
                        modal.quit();
                });
                check.start(10);
                // Ends the loop after 30 seconds if the condition never comes, so that a fault
                // shows as a failed check instead of a hang. The timer is bound to the loop and
                // has no effect once that is gone.
                QTimer::singleShot(30000, &modal, &QEventLoop::quit);
                modal.exec();
                answered = true;
            });
        // The round's number is among the arguments, so a message left from an earlier round could
        // not pass for this one's.
        later.start(helperPath(), {QStringLiteral("single-instance"), runtimeFolder(), logPath,
                                   QStringLiteral("--toggle-grid"), QString::number(round)});
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return answered; }, 30000));
        QObject::disconnect(connection);
        EXPECT_EQ(received, (QStringList{QStringLiteral("--toggle-grid"), QString::number(round)}));
        // waitForFinished returns false for a process that has already ended, so the state is
        // asked first.
        EXPECT_TRUE(later.state() == QProcess::NotRunning || later.waitForFinished(30000));
        EXPECT_EQ(later.exitCode(), 0);
        // Whatever the closed connection left to do is done before the next round.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return openConnections(primary) == 0; }, 30000));
    }
}

TEST(SingleInstance, RuntimeFilesAreForTheUserOnly)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    // All rights of the group and of others. Masking with it leaves the owner's rights out of the
    // comparison.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(runtimeFolder()).permissions() & others, QFile::Permissions());
    // A missing socket would report no rights at all and pass the next check, so its presence is
    // asserted first.
    ASSERT_TRUE(QFileInfo::exists(primary.serverPath()));
    EXPECT_EQ(QFileInfo(primary.serverPath()).permissions() & others, QFile::Permissions());
}

// The same hand-over between real processes, where the received lists are read from the primary's
// log. The launches run one after the other, so the log's order is theirs.
TEST(SingleInstance, SecondProgramHandsItsArgumentsToTheRunningOneAndEnds)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/received.log");
    PrimaryProcess primary(logPath);
    ASSERT_TRUE(primary.started());

    EXPECT_EQ(runSecondLaunch(SampleArguments, logPath), 0);
    EXPECT_EQ(runSecondLaunch({QStringLiteral("--toggle-grid")}, logPath), 0);
    // The log is written by another process, which may still be at it when the launch has ended.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return loggedArgumentLists(logPath).size() == 2; }));
    EXPECT_EQ(loggedArgumentLists(logPath).at(0), SampleArguments);
    EXPECT_EQ(loggedArgumentLists(logPath).at(1), QStringList{QStringLiteral("--toggle-grid")});

    // The running one is still the only one: a third launch is handed over too, and it can end it.
    EXPECT_EQ(runSecondLaunch({QStringLiteral("--quit")}, logPath), 0);
    // The helper leaves its event loop when "--quit" is among the arguments it receives, and 10 is
    // the code it returns after that.
    ASSERT_TRUE(primary.process().waitForFinished(30000));
    EXPECT_EQ(primary.process().exitCode(), 10);
}

// The file stays on disk after a kill, but the kernel drops the lock with the process. The next
// start must go by the lock and not by the file's presence.
TEST(SingleInstance, AKilledInstanceLeavesNoLockBehind)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/received.log");
    {
        PrimaryProcess killed(logPath);
        ASSERT_TRUE(killed.started());
        ::kill(pid_t(killed.process().processId()), SIGKILL);
        ASSERT_TRUE(killed.process().waitForFinished(30000));
    }
    // Shows that there really was a leftover file; without it the rest would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(runtimeFolder() + QStringLiteral("/quorvane.lock")));

    SingleInstance next(Key, runtimeFolder());
    EXPECT_EQ(next.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&next, &SingleInstance::argumentsReceived);
    SingleInstance later(Key, runtimeFolder());
    EXPECT_EQ(later.start({QStringLiteral("--toggle-grid")}), SingleInstance::Role::Forwarded);
    // The new instance is reachable too, although the killed one had no chance to clean up after
    // itself.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 1; }));
}

// Unlike start, handOver does not make the launch the running instance: with nobody there it
// returns None and leaves no lock file. lockIsFree asks the same question without sending
// anything.
TEST(SingleInstance, AHandOverOnlyReachesARunningInstanceAndTakesNothingWhenNoneRuns)
{
    const QString logPath = TestEnvironment::home() + QStringLiteral("/received.log");
    // Run twice, once in a fresh folder and once after a killed instance.
    const auto takesNothing = [](const char* what) {
        SCOPED_TRACE(what);
        // The probe a launch makes before it would hand over agrees, and keeps nothing either.
        EXPECT_TRUE(SingleInstance::lockIsFree(Key, runtimeFolder()));
        SingleInstance later(Key, runtimeFolder());
        // In the second run the killed instance had left its lock file. It must be gone by now, so
        // the probe has to take a stale file away and not just avoid making one.
        EXPECT_FALSE(QFileInfo::exists(later.lockFilePath()));
        EXPECT_EQ(later.handOver({QStringLiteral("--toggle-grid")}), SingleInstance::Role::None);
        EXPECT_FALSE(QFileInfo::exists(later.lockFilePath()));
    };
    // A lock that can't be taken at all is left to the start to report.
    const QString notAFolder = TestEnvironment::home() + QStringLiteral("/not-a-folder");
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // False here does not mean that an instance runs: the folder's path is a regular file, so no
    // lock can be made in it. A launch then goes on to start, which can report the reason.
    EXPECT_FALSE(SingleInstance::lockIsFree(Key, notAFolder));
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
    // The probe is made from the very process that holds the lock and still has to see it as
    // taken.
    EXPECT_FALSE(SingleInstance::lockIsFree(Key, runtimeFolder()));
    QSignalSpy received(&next, &SingleInstance::argumentsReceived);
    SingleInstance later(Key, runtimeFolder());
    EXPECT_EQ(later.handOver(SampleArguments), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), SampleArguments);
}

// The age of the lock file must not matter. Its time is set back by 3 * 3600 = 10800 seconds, as
// if it had been written three hours ago, and the second launch still has to find it held.
TEST(SingleInstance, AnInstanceThatRunsForHoursKeepsItsLock)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    QFile lock(primary.lockFilePath());
    // ReadWrite keeps the contents, and the file has to be open for its time to be set.
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600), QFileDevice::FileModificationTime));
    lock.close();

    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start({}), SingleInstance::Role::Forwarded);
}

TEST(SingleInstance, ALockHolderThatNeverAnswersEndsTheLaunchNamingTheLock)
{
    // The shell's redirection can create the lock file but not the folder it lies in.
    QDir().mkpath(runtimeFolder());
    LockHolder holder(runtimeFolder() + QStringLiteral("/quorvane.lock"));
    ASSERT_TRUE(holder.holding());

    SingleInstance second(Key, runtimeFolder());
    // 300 limits how long the launch tries to reach the holder. As nobody listens, it ends with
    // Elsewhere: it neither runs as a second instance nor claims that its arguments were
    // delivered.
    EXPECT_EQ(second.start({QStringLiteral("--toggle-grid")}, 300), SingleInstance::Role::Elsewhere);
    EXPECT_EQ(second.heldLockPath(), second.lockFilePath());
}

// Each case breaks a different layer of the message: the magic number, the length, and the payload
// inside a correct frame. The primary answers each by closing the connection, without a signal.
TEST(SingleInstance, MalformedMessagesAreRefusedAndTheInstanceKeepsServing)
{
    SingleInstance primary(Key, runtimeFolder());
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::argumentsReceived);

    // A message starts with two 32-bit numbers, the magic and the payload's length, in
    // QDataStream's default byte order. That makes 8 bytes before the payload.
    auto header = [](quint32 magic, quint32 length) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << magic << length;
        return bytes;
    };
    // The oversized case sends no payload at all, so it has to be refused on the header alone and
    // not after waiting for the bytes. In the last case the length 3 fits "abc", but three bytes
    // can't even hold the count that a stored list begins with.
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
        // The client doesn't close the socket itself, so reaching this state means that the
        // primary did.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(received.count(), 0);

    // After the three refusals a proper launch still gets through, and its signal is the first one
    // counted.
    SingleInstance second(Key, runtimeFolder());
    EXPECT_EQ(second.start({QStringLiteral("--toggle-grid")}), SingleInstance::Role::Forwarded);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 1; }));
}

namespace {
// Lies outside every runtime folder, so all launches on this home compete for it, whatever login
// or display they come from.
QString dataLock()
{
    return TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3.lock");
}

// A launch in its own runtime folder, as another login or display has, on the data of this home.
std::unique_ptr<SingleInstance> launchWithRuntime(const QString& name)
{
    // The name picks the runtime folder: launches given the same name share the runtime lock and
    // socket, others meet only at the data lock. The data lock's path is set before the caller can
    // start the instance.
    auto instance = std::make_unique<SingleInstance>(Key, TestEnvironment::home() + QLatin1Char('/') + name);
    instance->setDataLockPath(dataLock());
    return instance;
}

// The display a launch runs on, for the time of a test.
class DisplayOfLaunch {
public:
    // The old value is saved before the new one is set. Whether the variable existed at all is
    // kept separately, since an unset and an empty variable read the same through qgetenv.
    explicit DisplayOfLaunch(const char* display)
        : m_saved(qgetenv("DISPLAY")), m_wasSet(qEnvironmentVariableIsSet("DISPLAY"))
    {
        qputenv("DISPLAY", display);
    }
    // Puts back an old value, or removes the variable if there was none.
    ~DisplayOfLaunch()
    {
        if (m_wasSet)
            qputenv("DISPLAY", m_saved);
        else
            qunsetenv("DISPLAY");
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};
} // namespace

// Two launches from other runtime folders reach the first through the data lock, one by handOver
// and one by start. Then the first one's socket is removed, and a further launch can only report
// who holds the lock.
TEST(SingleInstance, AProgramOnTheSameDataFromAnotherRuntimeFolderGetsTheArgumentsOrIsNamedWhereItRuns)
{
    // Set before the first start, because the display that a later launch reports is the one the
    // holder wrote down for itself.
    const DisplayOfLaunch display(":7");
    const auto first = launchWithRuntime(QStringLiteral("run-a"));
    ASSERT_EQ(first->start({}), SingleInstance::Role::Primary);
    QSignalSpy received(first.get(), &SingleInstance::argumentsReceived);

    const auto second = launchWithRuntime(QStringLiteral("run-b"));
    EXPECT_EQ(second->handOver(SampleArguments), SingleInstance::Role::Forwarded);
    const auto third = launchWithRuntime(QStringLiteral("run-c"));
    EXPECT_EQ(third->start({QStringLiteral("--toggle-grid")}), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), SampleArguments);
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList{QStringLiteral("--toggle-grid")});
    // The launch that handed over leaves no lock in its own runtime folder; otherwise it would
    // look like a running instance there.
    EXPECT_FALSE(QFileInfo::exists(second->lockFilePath()));

    // Its socket out of reach (its login ended and took the runtime folder along): the launch is told
    // where the running one is, and keeps nothing.
    ASSERT_TRUE(QFile::remove(first->serverPath()));
    // The first instance is still alive and keeps the data lock, but without its socket file
    // nobody can connect to it.
    const auto unreachable = launchWithRuntime(QStringLiteral("run-d"));
    EXPECT_EQ(unreachable->handOver({}, 1000), SingleInstance::Role::Elsewhere);
    EXPECT_EQ(unreachable->start({}, 1000), SingleInstance::Role::Elsewhere);
    // The recorded host is this computer's, so the unreachable holder is reported as a local one.
    EXPECT_FALSE(unreachable->owner().otherHost);
    EXPECT_EQ(unreachable->owner().host, QSysInfo::machineHostName());
    EXPECT_EQ(unreachable->owner().display, QStringLiteral(":7"));
    EXPECT_EQ(unreachable->heldLockPath(), dataLock());
    EXPECT_FALSE(QFileInfo::exists(unreachable->lockFilePath()));
    EXPECT_FALSE(QFileInfo::exists(unreachable->serverPath()));
    // Nothing of the two failed attempts arrived at the first instance.
    EXPECT_EQ(received.count(), 2);
}

namespace {
// What a holder on another computer wrote: its lock's contents, then where it runs.
void writeHolderOnAnotherComputer(const SingleInstance& launch)
{
    // Three lines: the process number, the program's name and the host. LockHolder opens the file
    // for appending, so a lock taken afterwards leaves this text in place.
    TestEnvironment::writeFile(dataLock(), "4242\nquorvane\nother-computer\n");
    TestEnvironment::writeFile(launch.ownerFilePath(), R"({"pid":4242,"host":"other-computer","display":":0",)"
                                                       R"("socket":"/run/user/1000/quorvane.socket"})");
}
} // namespace

// The texts name another computer, but what counts is whether the lock is held. A local process
// plays the remote holder: while it lives the launch is refused, and once it ends the same files
// stop nothing.
TEST(SingleInstance, AProgramOnAnotherComputerSharingTheHomeIsNamedWhileItHoldsTheLock)
{
    const auto launch = launchWithRuntime(QStringLiteral("run"));
    writeHolderOnAnotherComputer(*launch);
    // Stops here if preparing the files already recorded a failure, as the checks below would then
    // say nothing.
    ASSERT_FALSE(HasFailure());
    // Kept by pointer so that the holder can be ended in the middle of the test.
    auto holder = std::make_unique<LockHolder>(dataLock());
    ASSERT_TRUE(holder->holding());

    EXPECT_EQ(launch->start({}, 1000), SingleInstance::Role::Elsewhere);
    // The recorded host differs from this computer's name, which is what marks the holder as being
    // elsewhere.
    EXPECT_TRUE(launch->owner().otherHost);
    EXPECT_EQ(launch->owner().host, QStringLiteral("other-computer"));
    EXPECT_EQ(launch->owner().display, QStringLiteral(":0"));
    EXPECT_EQ(launch->heldLockPath(), dataLock());
    EXPECT_TRUE(QFileInfo::exists(dataLock()));

    // Its program ended there: its files stay, and mean nothing; the next launch here runs and says so.
    holder.reset();
    // Differs from the ":0" in the leftover owner file, so the checks below can tell whether the
    // file was written anew.
    const DisplayOfLaunch display(":5");
    const auto next = launchWithRuntime(QStringLiteral("run"));
    // With 0 as its limit the launch has no time to wait for a holder, so the leftover files must
    // not delay it.
    ASSERT_EQ(next->start({}, 0), SingleInstance::Role::Primary);
    const QJsonObject said = QJsonDocument::fromJson(TestEnvironment::readFile(next->ownerFilePath())).object();
    EXPECT_EQ(said.value(QStringLiteral("pid")).toInteger(), QCoreApplication::applicationPid());
    EXPECT_EQ(said.value(QStringLiteral("display")).toString(), QStringLiteral(":5"));
    EXPECT_EQ(said.value(QStringLiteral("socket")).toString(), next->serverPath());
}

// Whatever an unheld lock file contains, the launch has to become the running program at once.
// Each case puts the same contents at both locks, the one in the runtime folder and the one beside
// the data.
TEST(SingleInstance, ALockFileThatNoLiveProcessHoldsMeansNothing)
{
    const QString outside = TestEnvironment::home() + QStringLiteral("/outside.txt");
    const struct {
        const char* what;
        // The garbled case gives its length as 14, one more than the characters written, so that
        // the closing zero byte is part of the contents too.
        QByteArray contents;
        // The contents then go to a file outside and the lock's place holds a link to it. A launch
        // that followed the link would overwrite that file.
        bool link;
    } cases[] = {
        {"empty, as a power cut leaves it", QByteArray(), false},
        {"garbled", QByteArray("\x01\xff garbage\n\n\n", 14), false},
        {"another computer's", QByteArray("4242\nquorvane\nother-computer\n"), false},
        {"this computer's, of a process that is gone",
         QByteArray("999999\nquorvane\n") + QSysInfo::machineHostName().toUtf8() + '\n', false},
        {"a link to a file elsewhere", QByteArray("not the program's\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case: its end frees both locks for the next.
        const auto launch = launchWithRuntime(QStringLiteral("run"));
        for (const QString& lock : {dataLock(), launch->lockFilePath()}) {
            // Removing comes first, so that a link from an earlier case is not written through and
            // a new link has a free place.
            QFile::remove(lock);
            if (c.link) {
                TestEnvironment::writeFile(outside, c.contents);
                ASSERT_TRUE(QFile::link(outside, lock));
            } else {
                TestEnvironment::writeFile(lock, c.contents);
            }
        }
        // No time to wait: the launch becomes the program at once.
        ASSERT_EQ(launch->start({}, 0), SingleInstance::Role::Primary);
        // The link was replaced by a real file, and the check that follows shows that what it
        // pointed to kept its text.
        EXPECT_FALSE(QFileInfo(dataLock()).isSymLink());
        if (c.link) {
            EXPECT_EQ(TestEnvironment::readFile(outside), c.contents);
        }
        QSignalSpy received(launch.get(), &SingleInstance::argumentsReceived);
        // Comes from another runtime folder, so it can find the running instance only through the
        // files beside the data. This shows that those were written properly over the leftovers.
        const auto later = launchWithRuntime(QStringLiteral("run-later"));
        EXPECT_EQ(later->start({QStringLiteral("--toggle-grid")}), SingleInstance::Role::Forwarded);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 1; }));
    }
}

// A folder or pipe at a lock's path is no leftover lock: the launch must not remove it or run
// without the lock. It fails, names the path and says what is in the way.
TEST(SingleInstance, SomethingThatIsNoLockFileWhereALockGoesFailsTheLaunchNamingItAndIsLeftAsItIs)
{
    const struct {
        const char* what;
        // True puts the obstacle at the data lock, false at the lock in the runtime folder.
        bool beside;
        bool folder;
        // The beginning of the expected reason; the rest of the sentence is not fixed by the test.
        const char* said;
    } cases[] = {
        {"a folder at the runtime lock", false, true, "A folder"},
        {"a named pipe at the runtime lock", false, false, "A named pipe"},
        {"a folder at the lock beside the data", true, true, "A folder"},
        {"a named pipe at the lock beside the data", true, false, "A named pipe"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round has its own runtime folder, run-1 to run-4, so nothing in it carries over.
        // The data lock's path is the same in all rounds and has to be cleared at the end of each.
        const auto launch = launchWithRuntime(QStringLiteral("run-%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/run-%1").arg(round)));
        const QString path = c.beside ? dataLock() : launch->lockFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file inside would show if the folder had been emptied. For the pipe, an ordinary
        // open for reading or writing would block as nobody is at its other end, so the launch has
        // to recognise it without hanging.
        if (c.folder)
            TestEnvironment::writeFile(path + QStringLiteral("/kept"), "someone's");
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        ASSERT_FALSE(HasFailure());

        // Failed, not None: None would tell the caller that nobody runs and that it may start.
        EXPECT_EQ(launch->handOver({QStringLiteral("--toggle-grid")}, 0), SingleInstance::Role::Failed);
        EXPECT_EQ(launch->start({}, 0), SingleInstance::Role::Failed);
        EXPECT_EQ(launch->failure().lockFile, path);
        EXPECT_TRUE(launch->failure().inTheWay);
        EXPECT_TRUE(launch->failure().reason.startsWith(QLatin1String(c.said)))
            << launch->failure().reason.toStdString();
        struct stat st;
        // lstat does not follow links, so an obstacle that was swapped for a link would be
        // noticed.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        if (c.folder) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(TestEnvironment::readFile(path + QStringLiteral("/kept")), "someone's");
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        // Nothing of the launch stays: another start finds no lock of it held.
        EXPECT_FALSE(QFileInfo::exists(launch->serverPath()));
        // With the obstacle beside the data, the launch must not leave the runtime lock behind. In
        // the other cases that path is the obstacle itself and has to exist.
        if (c.beside) {
            EXPECT_FALSE(QFileInfo::exists(launch->lockFilePath()));
        }
        // One of the two calls removes the obstacle, depending on whether it is a folder or a
        // pipe; the other has nothing to do.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

// The owner file tells others where to connect, so a link in its place could make the program
// write to another file or read forged details. Both directions are tried here.
TEST(SingleInstance, AnOwnerFileThatIsALinkIsNeitherFollowedNorTrusted)
{
    const QString outside = TestEnvironment::home() + QStringLiteral("/elsewhere.json");
    const QByteArray kept = R"({"kept":true})";
    TestEnvironment::writeFile(outside, kept);
    auto first = launchWithRuntime(QStringLiteral("run-a"));
    QDir().mkpath(QFileInfo(dataLock()).absolutePath());
    // Put there before the start, so the first instance meets the link when it wants to say where
    // it runs.
    ASSERT_TRUE(QFile::link(outside, first->ownerFilePath()));

    // Failing to write the owner file does not stop the instance from running; it just can't be
    // found from other runtime folders.
    ASSERT_EQ(first->start({}), SingleInstance::Role::Primary);
    EXPECT_EQ(TestEnvironment::readFile(outside), kept);
    EXPECT_TRUE(QFileInfo(first->ownerFilePath()).isSymLink());

    // A later launch elsewhere learns nothing from the link: it ends, naming the lock.
    TestEnvironment::writeFile(outside, R"({"pid":1,"host":"x","display":":9","socket":"/tmp/none"})");
    const auto later = launchWithRuntime(QStringLiteral("run-b"));
    // The first instance does listen, but its socket is known only through the owner file, so the
    // launch can go no further than naming the lock.
    EXPECT_EQ(later->start({}, 500), SingleInstance::Role::Elsewhere);
    EXPECT_EQ(later->heldLockPath(), dataLock());
    EXPECT_NE(later->owner().display, QStringLiteral(":9"));
    first.reset();
    // Ending the first instance must not take the link away either. The path is asked of the later
    // launch because the first is gone; both have the same owner file, as it belongs to the data
    // lock.
    EXPECT_TRUE(QFileInfo(later->ownerFilePath()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

namespace {
// A folder in the shared temporary folder that the user "nobody" owns.
class OtherUsersFolder {
public:
    // Changing the owner needs root's rights. Without them ready() is false, and the tests that
    // use the folder stop at their assertion. The owner gets full rights and others may enter and
    // read, but not write.
    OtherUsersFolder() : m_folder(QStringLiteral("/tmp/qv-other-user-XXXXXX"))
    {
        m_folder.setAutoRemove(true);
        m_ready = m_folder.isValid() && ::chown(QFile::encodeName(m_folder.path()).constData(), 65534, 65534) == 0 &&
                  QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                             QFile::ReadOther | QFile::ExeOther);
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    bool m_ready = false;
};

// Runs Python as the user "nobody", in a process group of its own: runuser's child stays in it, so that
// the whole group can be ended (ending runuser alone leaves its child running).
void startAsNobody(QProcess& process, const QString& script, const QStringList& arguments)
{
    // Runs in the child before the program is started and makes it the leader of a new process
    // group. The group's number is therefore the process's own, which the listener's destructor
    // relies on.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QStringLiteral("runuser"),
                  QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                              QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script} +
                      arguments);
}

// Listens at argv[1]; for each connection, appends the number of bytes received to argv[2]. It ends
// once its standard input closes, which the test's end does however the test ends.
const QString CountingListener = QStringLiteral(R"(
import os, select, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(5)
print("listening", flush=True)
while True:
    ready, _, _ = select.select([s, sys.stdin], [], [])
    if sys.stdin in ready and not os.read(sys.stdin.fileno(), 4096):
        break
    if s not in ready:
        continue
    c, _ = s.accept()
    n = 0
    while True:
        b = c.recv(65536)
        if not b:
            break
        n += len(b)
    c.close()
    with open(sys.argv[2], "a") as f:
        f.write("%d\n" % n)
)");

// The other user's listener in its folder, ended (and so gone before the folder is removed) when this
// goes.
class OtherUsersListener {
public:
    // The script prints "listening" after its socket accepts connections, so a test can go on
    // without a race. An early end of the process stops the wait as well, and the second look at
    // the output tells the two apart.
    OtherUsersListener(const QString& socket, const QString& counts)
    {
        startAsNobody(m_process, CountingListener, {socket, counts});
        QByteArray output;
        m_listening = TestEnvironment::waitUntil([&] {
                          output += m_process.readAllStandardOutput();
                          return output.contains("listening") || m_process.state() == QProcess::NotRunning;
                      }) &&
                      output.contains("listening");
    }
    ~OtherUsersListener()
    {
        // Read first, because QProcess gives 0 once the process has ended.
        const pid_t group = pid_t(m_process.processId());
        // Closing the input is what tells the script to stop: its select wakes up, the read
        // returns nothing and the loop ends.
        m_process.closeWriteChannel();
        // runuser ends once its child has.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(30000)) {
            // Reached if the listener ignored the closed input for 30 seconds. The negative number
            // sends the kill to the whole group, so the Python process goes together with runuser.
            ADD_FAILURE() << "the other user's listener did not end when its input closed";
            ::kill(-group, SIGKILL);
            m_process.waitForFinished();
        }
        // Signal 0 delivers nothing and only asks whether the group still exists; ESRCH means that
        // no process of it is left. A number of 0 means that the process was not running any more,
        // or never was, and the test for it keeps the call from being aimed at this process's own
        // group.
        EXPECT_TRUE(group <= 0 || (::kill(-group, 0) != 0 && errno == ESRCH)) << "a process of the listener is left";
    }
    bool listening() const { return m_listening; }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    bool m_listening = false;
};
} // namespace

// The owner file names a socket that another user listens on. The launch may connect to find out
// whose it is, but must not send a single byte of its arguments there.
TEST(SingleInstance, NothingIsSentToASocketOfAnotherUser)
{
    // Declared before the listener, so it is destroyed after it, when no process uses the folder
    // any more.
    OtherUsersFolder folder;
    ASSERT_TRUE(folder.ready());
    const QString socket = folder.path() + QStringLiteral("/quorvane.socket");
    const QString counts = folder.path() + QStringLiteral("/received");
    OtherUsersListener listener(socket, counts);
    ASSERT_TRUE(listener.listening()) << listener.errors().toStdString();

    // An owner file that names it, as a holder on this computer would say.
    const auto launch = launchWithRuntime(QStringLiteral("run"));
    // Names this computer as the host, so the launch takes the holder for a local one and tries
    // the socket instead of giving up beforehand.
    const QJsonObject forged{{QStringLiteral("pid"), 4242},
                             {QStringLiteral("host"), QSysInfo::machineHostName()},
                             {QStringLiteral("display"), QStringLiteral(":3")},
                             {QStringLiteral("socket"), socket}};
    const QByteArray lockContents = "4242\nquorvane\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    TestEnvironment::writeFile(dataLock(), lockContents);
    TestEnvironment::writeFile(launch->ownerFilePath(), QJsonDocument(forged).toJson());

    // While a live process holds the lock: the launch ends naming it, and sends nothing.
    {
        LockHolder holder(dataLock());
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(launch->handOver(SampleArguments), SingleInstance::Role::Elsewhere);
        EXPECT_EQ(launch->owner().display, QStringLiteral(":3"));
        EXPECT_EQ(launch->heldLockPath(), dataLock());
        // "0\n" stands for one connection that brought no bytes. The listener writes it after the
        // connection has closed, hence the wait.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return TestEnvironment::readFile(counts) == "0\n"; }))
            << TestEnvironment::readFile(counts).toStdString();
    }
    // With none holding it, the launch becomes the program and never connects there.
    TestEnvironment::writeFile(launch->ownerFilePath(), QJsonDocument(forged).toJson());
    const auto next = launchWithRuntime(QStringLiteral("run"));
    // Nobody holds the lock now, so the same forged owner file is worth nothing and the launch
    // runs itself.
    EXPECT_EQ(next->start(SampleArguments, 0), SingleInstance::Role::Primary);
    // A further connection would have added a second line.
    EXPECT_EQ(TestEnvironment::readFile(counts), "0\n");
}

// The reverse direction: another user's process sends a correct message to the primary. The
// message has no fault, so the sender is the only reason to refuse it.
TEST(SingleInstance, TheRunningProgramTakesNothingFromAProcessOfAnotherUser)
{
    OtherUsersFolder folder;
    ASSERT_TRUE(folder.ready());
    // Lies inside the other user's folder, which that user can enter, so it can reach the socket
    // at all.
    const QString runtime = folder.path() + QStringLiteral("/runtime");
    SingleInstance primary(Key, runtime);
    ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::argumentsReceived);
    // Its folder and socket opened to everyone, so that the other user reaches it at all.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    // Connecting to a local socket needs write permission on its file.
    ASSERT_EQ(::chmod(QFile::encodeName(primary.serverPath()).constData(), 0777), 0);

    // A well-formed message, as a later launch sends it.
    QByteArray payload;
    {
        // The payload is written on its own first, because the header has to carry its size. The
        // stream version is fixed so that the bytes don't depend on the Qt the test is built with.
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << QStringList{QStringLiteral("--toggle-grid")};
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << quint32(0x51565349) << quint32(payload.size());
    }
    message += payload;
    // The client gets the message as hex text, since the raw bytes contain zeros that a
    // command-line argument can't carry. It prints "answer:" followed by the first byte it gets
    // back, or by nothing if the connection is closed or fails.
    QProcess client;
    startAsNobody(client, QStringLiteral(R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
try:
    s.sendall(bytes.fromhex(sys.argv[2]))
    print("answer:" + s.recv(1).hex(), flush=True)
except OSError:
    print("answer:", flush=True)
)"),
                  {primary.serverPath(), QString::fromLatin1(message.toHex())});
    QByteArray output;
    // The primary lives in this process and has to serve the client meanwhile, so the test polls
    // instead of blocking until the client ends.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        output += client.readAllStandardOutput();
        return client.state() == QProcess::NotRunning;
    }));
    // Picks up what arrived between the last read and the moment the process was seen to have
    // ended.
    output += client.readAllStandardOutput();
    EXPECT_EQ(output, QByteArray("answer:\n")) << client.readAllStandardError().toStdString();

    // A launch of this user is still taken.
    SingleInstance later(Key, runtime);
    EXPECT_EQ(later.start({QStringLiteral("--quit")}), SingleInstance::Role::Forwarded);
    // A count of exactly 1 after the second launch also shows that the other user's message caused
    // no signal. "--quit" is just an argument here, as nothing in this test acts on it.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("--quit")});
}
