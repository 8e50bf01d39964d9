#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// The program's settings: stored values in a QSettings file, backed by a registration domain
// that is filled at every launch. A read sees the stored value, else the registered one.
// A settings file that can't be read as settings (damaged, unreadable, a folder, or far larger than
// any real one) is moved aside and the user told where it went; a file that can't be written is told
// once, with the reason.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    static UserDefaults& standard();
    // Re-opens the standard defaults at `settingsFile` (or the default location when empty),
    // dropping the registration domain. Used at start-up and by tests.
    static void resetStandard(const QString& settingsFile = QString());

    explicit UserDefaults(const QString& settingsFile, QObject* parent = nullptr);
    ~UserDefaults() override;

    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void removeObjectForKey(const QString& key);

    // True only for a value the user or program stored, not for a registered one.
    bool hasStoredValue(const QString& key) const;
    bool isRegistered(const QString& key) const { return m_registered.contains(key); }

    void registerDefaults(const QVariantMap& defaults);
    // Loads a JSON object of defaults; answers false when the file can't be read or parsed.
    bool registerDefaultsFromFile(const QString& path);

    // Writes the changes to the file now; they are otherwise written on the next turn of the event
    // loop, and when this object goes.
    void synchronize();
    QString fileName() const;

    static QString defaultSettingsFile();
    // Larger than this, a settings file is taken as damaged without reading it.
    static constexpr qint64 LargestSettingsFile = 64LL * 1024 * 1024;

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    void openSettings(const QString& settingsFile);
    void reportMovedAside(const QString& settingsFile, const QString& reason, const QString& aside,
                          const QString& moveError);
    // Writes pending changes and answers whether the file took them.
    bool writeChanges();
    void scheduleWrite();
    void reportFailedWrite();

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    bool m_writeScheduled = false;
    bool m_failedWriteReported = false;
};
