/*
 * Claims the file manager's well-known name on the session bus and records the URIs of each
 * ShowItems call, one list per call. Calls arrive only after start(), and the destructor gives up
 * the name and path.
 */
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

// A file manager on the private session bus, as the desktop's would answer: notes what it was
// asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    ~FakeFileManager() override
    {
        if (m_registered) {
            QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        }
    }
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object goes up before the name is claimed, so a caller that finds the name also
        // finds the slot behind it.
        m_registered = bus.isConnected() &&
                       bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                          QDBusConnection::ExportAllSlots) &&
                       bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        return m_registered;
    }
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }

private:
    bool m_registered = false;
};
