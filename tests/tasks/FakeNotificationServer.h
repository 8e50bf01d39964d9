#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A small notification server on the test's private session bus, in place of the desktop's.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("body")});
    ~FakeNotificationServer() override;

    // Takes the well-known name; false when the bus or the name is not available.
    bool start();
    const QList<Received>& received() const { return m_received; }
    // Waits until every banner the program has handed over so far has arrived: a marker banner sent
    // the program's way (its capabilities asked, then the banner, on the same bus connection) arrives
    // after them. The marker is not kept. False when it did not arrive within the limit.
    bool settle(int timeoutMs = 20000);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QStringList m_capabilities;
    QList<Received> m_received;
    uint m_nextId = 1;
    int m_markers = 0;
    bool m_registered = false;
};
