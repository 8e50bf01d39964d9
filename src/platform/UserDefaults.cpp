#include "UserDefaults.h"

#include "Alert.h"
#include "DamagedFile.h"
#include "Log.h"
#include "Scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace {
std::unique_ptr<UserDefaults>& standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

// Why the file can't be the settings; empty when it can, or when there is none yet.
QString unusableReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    if (info.isDir())
        return QStringLiteral("It is a folder.");
    // A pipe or a device would block or never end.
    if (!info.isFile())
        return QStringLiteral("It is not a regular file.");
    if (info.size() > UserDefaults::LargestSettingsFile)
        return QStringLiteral("It is %1 MB, far larger than any settings file.").arg(info.size() / (1024 * 1024));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("It could not be read: %1.").arg(file.errorString());
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("It could not be read: %1.").arg(file.errorString());
    // The settings are written as UTF-8 text.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(contents));
    if (contents.contains('\0') || decoder.hasError())
        return QStringLiteral("It does not hold settings.");
    return QString();
}

// Why writing the file fails, found by trying what the write needs.
QString writeFailureReason(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(folder));
    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return file.errorString();
    }
    // The file is replaced by a new one written beside it.
    QTemporaryFile probe(folder + QStringLiteral("/.write-check-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray filler(int(qBound<qint64>(4096, info.size(), UserDefaults::LargestSettingsFile)), '\n');
    if (probe.write(filler) != filler.size() || !probe.flush())
        return probe.errorString();
    return QStringLiteral("The reason is not known.");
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

UserDefaults::UserDefaults(const QString& settingsFile, QObject* parent) : QObject(parent)
{
    openSettings(settingsFile);
}

UserDefaults::~UserDefaults()
{
    if (!writeChanges())
        Log::error(QStringLiteral("The settings could not be written to %1: %2")
                       .arg(m_settings->fileName(), writeFailureReason(m_settings->fileName())));
}

void UserDefaults::openSettings(const QString& settingsFile)
{
    // Defaults in place of settings that can't be read would be written over them at the next change,
    // and the user would never know: the file is kept aside, and the user told where.
    QString reason = unusableReason(settingsFile);
    if (reason.isEmpty()) {
        m_settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        if (m_settings->status() != QSettings::FormatError)
            return;
        m_settings.reset();
        reason = QStringLiteral("It does not hold settings.");
    }
    QString moveError;
    const QString aside = DamagedFile::moveAside(settingsFile, &moveError);
    reportMovedAside(settingsFile, reason, aside, moveError);
    m_settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
}

void UserDefaults::reportMovedAside(const QString& settingsFile, const QString& reason, const QString& aside,
                                    const QString& moveError)
{
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = QStringLiteral("The settings could not be read");
    if (aside.isEmpty()) {
        Log::error(QStringLiteral("The settings file %1 can't be used (%2) and could not be moved aside: %3")
                       .arg(settingsFile, reason, moveError));
        alert.text = QStringLiteral("The settings file\n\n%1\n\ncan't be used. %2\n\nIt could not be moved "
                                    "aside: %3\n\nQuorvane starts with its default settings.")
                         .arg(QDir::toNativeSeparators(settingsFile), reason, moveError);
    } else {
        Log::error(QStringLiteral("The settings file %1 can't be used (%2); it was moved to %3")
                       .arg(settingsFile, reason, aside));
        alert.text = QStringLiteral("The settings file can't be used. %1 It was moved to\n\n%2\n\nand Quorvane "
                                    "starts with its default settings.")
                         .arg(reason, QDir::toNativeSeparators(aside));
    }
    // Shown once the program runs, not in the middle of whatever first asked for a setting.
    Scheduler::shared().callAfter(0, [alert] { alert.run(); });
}

bool UserDefaults::writeChanges()
{
    m_settings->sync();
    return m_settings->status() != QSettings::AccessError;
}

void UserDefaults::scheduleWrite()
{
    // A burst of changes, such as the icon-size slider's steps, rewrites and flushes the file once.
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    Scheduler::shared().callAfter(
        0,
        [this] {
            m_writeScheduled = false;
            if (!writeChanges())
                reportFailedWrite();
        },
        this);
}

void UserDefaults::reportFailedWrite()
{
    // Every later change fails the same way: the log and the user hear of it once.
    if (m_failedWriteReported)
        return;
    m_failedWriteReported = true;
    const QString path = m_settings->fileName();
    const QString reason = writeFailureReason(path);
    Log::error(QStringLiteral("The settings could not be written to %1: %2").arg(path, reason));
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = QStringLiteral("The settings could not be saved");
    alert.text = QStringLiteral("Quorvane could not write its settings to\n\n%1\n\n%2\n\nIt goes on working, but "
                                "changed settings are lost when it quits.")
                     .arg(QDir::toNativeSeparators(path), reason);
    // Shown on the next turn of the event loop, not in the middle of the change that failed.
    Scheduler::shared().callAfter(0, [alert] { alert.run(); });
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
    // Not written at once, but on the next turn of the event loop (and when this object goes). This
    // object sees each change at once.
    m_settings->setValue(key, value);
    scheduleWrite();
    Q_EMIT valueChanged(key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    scheduleWrite();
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
        Log::error(
            QStringLiteral("The registered defaults %1 are not a JSON object: %2").arg(path, error.errorString()));
        return false;
    }
    registerDefaults(doc.object().toVariantMap());
    return true;
}

void UserDefaults::synchronize()
{
    if (!writeChanges())
        reportFailedWrite();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}
