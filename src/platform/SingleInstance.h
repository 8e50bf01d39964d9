#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per user. The first launch takes a lock file and listens on a local socket in
// the user's runtime folder; a later launch hands its arguments to it and then exits. Take it before
// any other file of the program is touched.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { None, Primary, Forwarded, Failed };

    // `key` names the lock and the socket; `folder` defaults to the runtime folder.
    explicit SingleInstance(const QString& key, const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance, or hands `arguments` to the running one and waits until it has
    // taken them. Failed means the running one could not be reached within `timeoutMs`.
    Role start(const QStringList& arguments, int timeoutMs = 5000);
    // Only hands `arguments` to a running instance, as start() does; None when no instance runs, and
    // then nothing is kept (no lock, no socket), so that start() can follow.
    Role handOver(const QStringList& arguments, int timeoutMs = 5000);
    Role role() const { return m_role; }

    QString lockFilePath() const;
    QString serverPath() const;
    // The user's runtime folder (XDG_RUNTIME_DIR), accessible to the user only.
    static QString runtimeDirectory();

    // A single message carries at most this many bytes; larger ones are refused.
    static constexpr quint32 MaxMessageBytes = 4 * 1024 * 1024;

Q_SIGNALS:
    // On the primary instance: the arguments of a later launch, in its order.
    void argumentsReceived(const QStringList& arguments);

private:
    Role begin(const QStringList& arguments, int timeoutMs, bool mayBecomePrimary);
    bool listen();
    void readMessage(QLocalSocket* socket);
    bool forward(const QStringList& arguments, int timeoutMs);

    QString m_key;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    Role m_role = Role::None;
};
