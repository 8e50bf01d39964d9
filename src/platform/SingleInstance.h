#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

// One running program per user. The first launch takes a lock file and listens on a local socket in
// the user's runtime folder; a later launch hands its arguments to it and then exits. Take it before
// any other file of the program is touched. The socket is a plain Unix socket watched by the event
// loop: the network library is not needed for it, and so not loaded at start.
//
// A second lock beside the program's data catches a launch with another runtime folder (another login
// or display, another computer sharing the home folder): its holder names its socket, display and
// computer in a file beside the lock, so such a launch hands its arguments over when it can reach
// that socket, and otherwise knows where the program runs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Elsewhere: another program holds the data lock and can't be reached from here.
    enum class Role { None, Primary, Forwarded, Elsewhere, Failed };

    // Where the program that holds the data lock runs, as far as is known.
    struct Owner {
        QString host;
        QString display;
        bool otherHost = false;
    };

    // `key` names the lock and the socket; `folder` defaults to the runtime folder.
    explicit SingleInstance(const QString& key, const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The lock file beside the data, held as well; set before start().
    void setDataLockPath(const QString& path) { m_dataLockPath = path; }
    QString dataLockPath() const { return m_dataLockPath; }

    // Becomes the primary instance, or hands `arguments` to the running one and waits until it has
    // taken them. Failed means the running one could not be reached within `timeoutMs`; Elsewhere
    // that one on the same data can't be reached at all (see owner()).
    Role start(const QStringList& arguments, int timeoutMs = 5000);
    // Only hands `arguments` to a running instance, as start() does; None when no instance can be
    // reached, and then nothing is kept (no lock, no socket), so that start() can follow.
    Role handOver(const QStringList& arguments, int timeoutMs = 5000);
    Role role() const { return m_role; }
    const Owner& owner() const { return m_owner; }

    QString lockFilePath() const;
    QString serverPath() const;
    // Beside the data lock: the holder's process, socket, display and computer.
    QString ownerFilePath() const;
    // The user's runtime folder (XDG_RUNTIME_DIR), accessible to the user only.
    static QString runtimeDirectory();

    // A single message carries at most this many bytes; larger ones are refused.
    static constexpr quint32 MaxMessageBytes = 4 * 1024 * 1024;

Q_SIGNALS:
    // On the primary instance: the arguments of a later launch, in its order.
    void argumentsReceived(const QStringList& arguments);

private:
    enum class DataLock { Taken, Held, Unused };

    Role begin(const QStringList& arguments, int timeoutMs, bool mayBecomePrimary);
    bool listen();
    void acceptClients();
    bool forward(const QStringList& arguments, const QString& serverPath, int timeoutMs);
    void stopListening();
    DataLock takeDataLock();
    void writeOwnerFile();
    // Reads where the data lock's holder runs; answers its socket when it runs on this computer and
    // has said so, else an empty string. `said`: the holder has said where it runs.
    QString readOwner(bool* said);

    QString m_key;
    QString m_folder;
    QString m_dataLockPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLockFile> m_dataLock;
    int m_listener = -1;
    QSocketNotifier* m_listenerNotifier = nullptr;
    QString m_listenError;
    Role m_role = Role::None;
    Owner m_owner;
};
