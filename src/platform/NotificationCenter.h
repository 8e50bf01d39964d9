#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

struct Notification {
    QString name;
    QObject* object = nullptr;
    QVariantMap userInfo;
};

// In-process notifications by exact name, delivered synchronously on the main thread.
// An observer is dropped as soon as it is destroyed.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `sender` filters by posting object when not null.
    void addObserver(QObject* observer, const QString& name, QObject* sender, Handler handler);
    void removeObserver(QObject* observer, const QString& name = QString());
    void postNotification(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});
    int observerCount(const QString& name) const;

private:
    struct Entry {
        quint64 id;
        QPointer<QObject> observer;
        QString name;
        QPointer<QObject> sender;
        bool hasSender;
        Handler handler;
    };
    std::vector<Entry> m_entries;
    quint64 m_nextId = 1;
};
