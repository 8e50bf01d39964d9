#pragma once

#include "DataLock.h"
#include "HandOverSocket.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// One running program per user. The first launch takes a lock in the user's runtime folder and listens
// on a socket there; a later launch hands its arguments to it and then exits. Take it before any other
// file of the program is touched.
//
// A second lock beside the program's data catches a launch with another runtime folder (another login
// or display, another computer sharing the home folder): its holder says where it runs and names its
// socket in a file beside the lock, so such a launch hands its arguments over when it can reach that
// socket, and otherwise knows where the program runs. A lock that no live process holds means nothing.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Elsewhere: a live program holds a lock and can't be reached from here (see owner() and
    // heldLockPath()). Failed: no lock could be taken at all (see failure()).
    enum class Role { None, Primary, Forwarded, Elsewhere, Failed };

    // Where the program that holds the lock runs, as far as it has said.
    using Owner = DataLock::Owner;

    // Why a launch is Failed: the lock file it could not take, and the reason.
    struct Failure {
        QString lockFile;
        QString reason;
        // Something the program did not make stands where the lock goes (a folder, a named pipe): it is
        // left as it is. Only this fails a launch at the lock beside the data; that lock's other faults
        // are logged, and the program runs.
        bool inTheWay = false;
    };

    // `key` names the lock and the socket; `folder` defaults to the runtime folder.
    explicit SingleInstance(const QString& key, const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The lock file beside the data, held as well; set before start().
    void setDataLockPath(const QString& path) { m_dataLockPath = path; }
    QString dataLockPath() const { return m_dataLockPath; }

    // Becomes the primary instance, or hands `arguments` to the running one and waits until it has
    // taken them. Elsewhere when the running one takes nothing within `timeoutMs`, or can't be reached.
    Role start(const QStringList& arguments, int timeoutMs = 5000);
    // Only hands `arguments` to a running instance, as start() does; None when no instance runs, and
    // then nothing is kept (no lock, no socket), so that start() can follow.
    Role handOver(const QStringList& arguments, int timeoutMs = 5000);
    // Whether no program holds the lock of `key` in `folder` (the runtime folder when empty) now: it
    // was taken and let go at once, or the folder isn't there. False also when the lock can't be
    // taken at all, which start() reports.
    static bool lockIsFree(const QString& key, const QString& folder = QString());
    Role role() const { return m_role; }
    const Owner& owner() const { return m_owner; }
    // The lock file that a live program holds, when this launch is Elsewhere.
    QString heldLockPath() const { return m_heldLockPath; }
    const Failure& failure() const { return m_failure; }

    QString lockFilePath() const;
    QString serverPath() const;
    // Beside the data lock: the holder's process, socket, display and computer.
    QString ownerFilePath() const;
    // The user's runtime folder (XDG_RUNTIME_DIR), accessible to the user only.
    static QString runtimeDirectory();

    // A single message carries at most this many bytes; larger ones are refused.
    static constexpr quint32 MaxMessageBytes = HandOverSocket::MaxMessageBytes;

Q_SIGNALS:
    // On the primary instance: the arguments of a later launch, in its order.
    void argumentsReceived(const QStringList& arguments);

private:
    Role begin(const QStringList& arguments, int timeoutMs, bool mayBecomePrimary);
    // A live holder of `lock` out of reach.
    Role refuse(const QString& lock);
    Role fail(const QString& lock, const QString& reason, bool inTheWay = false);

    QString m_key;
    QString m_folder;
    QString m_dataLockPath;
    std::unique_ptr<DataLock> m_lock;
    std::unique_ptr<DataLock> m_dataLock;
    HandOverSocket m_socket;
    Role m_role = Role::None;
    Owner m_owner;
    QString m_heldLockPath;
    Failure m_failure;
};
