#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// The Unix socket on which the running program takes the arguments of later launches, and a later
// launch's way to hand them over. Either end talks only to a process that runs as the same user, as the
// kernel reports it for the socket's other end. A plain socket watched by the event loop: the network
// library is not needed for it, and so not loaded at start.
class HandOverSocket : public QObject {
    Q_OBJECT
public:
    enum class Forwarded { Taken, Unanswered, OtherUser };

    explicit HandOverSocket(QObject* parent = nullptr);
    ~HandOverSocket() override;

    // Listens at `path`, in a folder that only this user reaches; a socket file there is replaced.
    bool listen(const QString& path, QString* error = nullptr);
    // Stops listening and removes the socket file.
    void close();
    bool isListening() const { return m_listener >= 0; }

    // Hands `arguments` to the program listening at `path` and waits until it has taken them. Nothing is
    // sent to a process of another user.
    static Forwarded forward(const QStringList& arguments, const QString& path, int timeoutMs);
    // Whether the process at the other end of the connected socket `fd` runs as this user.
    static bool peerIsThisUser(int fd);

    // A single message carries at most this many bytes; larger ones are refused.
    static constexpr quint32 MaxMessageBytes = 4 * 1024 * 1024;

Q_SIGNALS:
    // The arguments of a later launch, in its order.
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptClients();

    QString m_path;
    int m_listener = -1;
    QSocketNotifier* m_listenerNotifier = nullptr;
};
