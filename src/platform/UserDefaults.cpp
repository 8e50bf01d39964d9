#include "UserDefaults.h"

#include "Log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {
std::unique_ptr<UserDefaults>& standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
} // namespace

UserDefaults& UserDefaults::standard()
{
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(defaultSettingsFile());
    return *instance;
}

void UserDefaults::resetStandard(const QString& settingsFile)
{
    standardInstance() = std::make_unique<UserDefaults>(settingsFile.isEmpty() ? defaultSettingsFile() : settingsFile);
}

QString UserDefaults::defaultSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvane/Quorvane.conf");
}

UserDefaults::UserDefaults(const QString& settingsFile, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat))
{
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // INI files give strings back; "true"/"false" and numbers both convert.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    return objectForKey(key).toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return objectForKey(key).toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString || v.canConvert<QString>())
        return v.toString();
    return QString();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    return objectForKey(key).toList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    return objectForKey(key).toMap();
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    // Not written at once: QSettings writes its changes on the next turn of the event loop (and when
    // it goes), so a burst of changes, such as the icon-size slider's steps, rewrites and flushes
    // the file once instead of at every change. This object sees each change at once.
    m_settings->setValue(key, value);
    Q_EMIT valueChanged(key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    Q_EMIT valueChanged(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    return m_settings->contains(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::registerDefaultsFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error(QStringLiteral("Could not read the registered defaults %1: %2").arg(path, file.errorString()));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        Log::error(QStringLiteral("The registered defaults %1 are not a JSON object: %2").arg(path, error.errorString()));
        return false;
    }
    registerDefaults(doc.object().toVariantMap());
    return true;
}

void UserDefaults::synchronize()
{
    m_settings->sync();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}
