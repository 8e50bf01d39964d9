/*
 * Settles whether this process becomes the running instance or passes its arguments to another,
 * using two lock files and a socket. start() and handOver() both go through begin(), which takes
 * the lock in the runtime folder and then, if a path was set, the one beside the data. A held lock
 * leads to an attempt to forward the arguments where a socket is known; when neither is held,
 * start() listens, writes the owner file and keeps its locks until destruction. The outcome stays
 * in m_role, with m_owner, m_heldLockPath and m_failure to explain it.
 */
#include "SingleInstance.h"

#include "Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int RetryMs = 50;

// Runs the event loop instead of sleeping, so a primary instance in this same thread can go on
// working; user input waits until the loop has ended.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString lockPathIn(const QString& folder, const QString& key)
{
    return folder + QLatin1Char('/') + key + QStringLiteral(".lock");
}

int remaining(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(0, deadline.remainingTime()));
}
} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& folder, QObject* parent)
    : QObject(parent), m_key(key), m_folder(folder.isEmpty() ? runtimeDirectory() : folder)
{
    connect(&m_socket, &HandOverSocket::argumentsReceived, this, &SingleInstance::argumentsReceived);
}

SingleInstance::~SingleInstance()
{
    // The socket goes while the runtime lock is still held. Were the lock released first, a new
    // primary could already listen at the same path, and close() would remove that one's socket
    // file.
    m_socket.close();
    if (m_dataLock)
        m_dataLock->release();
    if (m_lock)
        m_lock->release();
}

QString SingleInstance::runtimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockFilePath() const
{
    return lockPathIn(m_folder, m_key);
}

QString SingleInstance::serverPath() const
{
    return m_folder + QLatin1Char('/') + m_key + QStringLiteral(".socket");
}

QString SingleInstance::ownerFilePath() const
{
    return DataLock(m_dataLockPath).ownerFilePath();
}

bool SingleInstance::lockIsFree(const QString& key, const QString& folder)
{
    const QString place = folder.isEmpty() ? runtimeDirectory() : folder;
    if (place.isEmpty())
        return false;
    // No program holds a lock in a folder that isn't there; start() makes it.
    if (!QFileInfo::exists(place))
        return true;
    DataLock probe(lockPathIn(place, key));
    // A launch that tries in this short moment sees the lock as held and, given time, tries again.
    return probe.take() == DataLock::Result::Taken;
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs)
{
    return begin(arguments, timeoutMs, true);
}

SingleInstance::Role SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    return begin(arguments, timeoutMs, false);
}

// The caller sets m_owner beforehand. m_failure stays empty, since a program running elsewhere is
// no failure.
SingleInstance::Role SingleInstance::refuse(const QString& lock)
{
    m_heldLockPath = lock;
    Log::warning(QStringLiteral("Quorvane runs already (%1 is held); this launch ends.").arg(lock));
    return m_role = Role::Elsewhere;
}

SingleInstance::Role SingleInstance::fail(const QString& lock, const QString& reason, bool inTheWay)
{
    m_failure = Failure{lock, reason, inTheWay};
    Log::error(QStringLiteral("Could not take the single-instance lock %1: %2").arg(lock, reason));
    return m_role = Role::Failed;
}

SingleInstance::Role SingleInstance::begin(const QStringList& arguments, int timeoutMs, bool mayBecomePrimary)
{
    // A second call on the primary must not go on: it would replace m_lock and with it the lock
    // being held.
    if (m_role == Role::Primary)
        return m_role;
    m_failure = Failure();
    if (m_folder.isEmpty())
        return fail(m_key + QStringLiteral(".lock"),
                    QStringLiteral("There is no runtime folder (XDG_RUNTIME_DIR) for it."));
    if (!QDir().mkpath(m_folder))
        return fail(lockFilePath(), QStringLiteral("Its folder %1 could not be made.").arg(m_folder));
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_lock = std::make_unique<DataLock>(lockFilePath());
    m_owner = Owner();

    // One deadline covers all attempts: with 5000 ms and pauses of 50 ms there are at most about
    // 100, and each forward() gets only the time that is left.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QString error;
        const DataLock::Result runtime = m_lock->take(&error);
        if (runtime == DataLock::Result::Failed || runtime == DataLock::Result::InTheWay)
            return fail(lockFilePath(), error, runtime == DataLock::Result::InTheWay);
        if (runtime == DataLock::Result::Held) {
            const HandOverSocket::Forwarded sent =
                HandOverSocket::forward(arguments, serverPath(), remaining(deadline));
            if (sent == HandOverSocket::Forwarded::Taken)
                return m_role = Role::Forwarded;
            if (sent == HandOverSocket::Forwarded::OtherUser || deadline.hasExpired()) {
                // The runtime lock is the one that is held, but the owner details are read beside
                // the data lock, where a primary writes them.
                if (!m_dataLockPath.isEmpty())
                    m_owner = DataLock(m_dataLockPath).owner();
                return refuse(lockFilePath());
            }
            // The running one may not listen yet, or may just have quit.
            pause(RetryMs);
            continue;
        }

        // Failed also stands for "no data lock path set"; either way the launch goes on with the
        // runtime lock alone.
        DataLock::Result data = DataLock::Result::Failed;
        if (!m_dataLockPath.isEmpty()) {
            QDir().mkpath(QFileInfo(m_dataLockPath).absolutePath());
            m_dataLock = std::make_unique<DataLock>(m_dataLockPath);
            data = m_dataLock->take(&error);
            if (data == DataLock::Result::Failed)
                Log::warning(QStringLiteral("Could not take the lock beside the data %1 (%2); a Quorvane of another "
                                            "login on the same data would not be noticed")
                                 .arg(m_dataLockPath, error));
        }
        if (data == DataLock::Result::InTheWay) {
            m_lock->release();
            return fail(m_dataLockPath, error, true);
        }
        if (data == DataLock::Result::Held) {
            // Another login, display or computer runs the program on the same data.
            m_lock->release();
            m_owner = m_dataLock->owner();
            // A Unix socket reaches only processes on the same computer, so a holder on another
            // one is not tried.
            if (m_owner.said && !m_owner.otherHost && !m_owner.socket.isEmpty()) {
                const HandOverSocket::Forwarded sent =
                    HandOverSocket::forward(arguments, m_owner.socket, remaining(deadline));
                if (sent == HandOverSocket::Forwarded::Taken)
                    return m_role = Role::Forwarded;
            }
            if (!m_owner.said && !deadline.hasExpired()) {
                // It took the lock a moment ago and is about to say where it runs.
                pause(RetryMs);
                continue;
            }
            // Reached at once when the holder has said where it runs but is on another computer,
            // names no socket or didn't take the arguments; only a holder that has said nothing is
            // waited for.
            return refuse(m_dataLockPath);
        }
        // Both locks could be had, so no instance runs; letting go of them leaves the way open for
        // a later start().
        if (!mayBecomePrimary) {
            if (m_dataLock)
                m_dataLock->release();
            m_lock->release();
            return m_role = Role::None;
        }
        // Listening before saying where: a socket named in the owner file takes connections.
        if (!m_socket.listen(serverPath(), &error))
            Log::error(QStringLiteral("Later launches can't reach this one: %1").arg(error));
        // Written only while the data lock is held. The path is absolute because its reader may
        // have another working directory, and empty when listening failed, so that others don't
        // try to connect.
        if (data == DataLock::Result::Taken &&
            !m_dataLock->writeOwner(m_socket.isListening() ? QFileInfo(serverPath()).absoluteFilePath() : QString(),
                                    &error))
            Log::warning(QStringLiteral("Could not write %1: %2").arg(m_dataLock->ownerFilePath(), error));
        return m_role = Role::Primary;
    }
}
