/*
 * Compares a downloaded list of versions with the running program and tells the person when a
 * newer one is available; it installs nothing. Both kinds of check store the time, emit
 * checkStarted and go to readFeed(), which fetches the list into a temporary folder.
 * feedFinished() reads the file and has the folder removed, and reportFeed() picks the message and
 * emits checkFinished. The userInitiated flag travels the whole way: a background check shows an
 * alert only for a newer version and merely logs a failure.
 */
#include "SoftwareUpdater.h"

#include "Alert.h"
#include "FileDownload.h"
#include "Log.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>

// Created on first use and never deleted, so no destructor runs for it at program exit.
SoftwareUpdater& SoftwareUpdater::sharedUpdater()
{
    static SoftwareUpdater* instance = new SoftwareUpdater;
    return *instance;
}

SoftwareUpdater::SoftwareUpdater() = default;

SoftwareUpdater::~SoftwareUpdater() = default;

bool SoftwareUpdater::hasAutomaticChecksSetting()
{
    return UserDefaults::standard().hasStoredValue(AutomaticChecksKey);
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return UserDefaults::standard().boolForKey(AutomaticChecksKey);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    UserDefaults::standard().setBool(on, AutomaticChecksKey);
}

bool SoftwareUpdater::sendsSystemProfile() const
{
    return UserDefaults::standard().boolForKey(SendsSystemProfileKey);
}

void SoftwareUpdater::setSendsSystemProfile(bool on)
{
    UserDefaults::standard().setBool(on, SendsSystemProfileKey);
}

qint64 SoftwareUpdater::updateCheckInterval() const
{
    return UserDefaults::standard().integerForKey(CheckIntervalKey);
}

void SoftwareUpdater::setUpdateCheckInterval(qint64 seconds)
{
    UserDefaults::standard().setObject(seconds, CheckIntervalKey);
}

QDateTime SoftwareUpdater::lastUpdateCheckDate() const
{
    const QVariant stored = UserDefaults::standard().objectForKey(LastCheckTimeKey);
    // With no time stored, the result is an invalid QDateTime.
    if (!stored.isValid())
        return QDateTime();
    return QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
}

void SoftwareUpdater::checkForUpdatesInBackground()
{
    recordCheck(false);
    readFeed(false);
}

void SoftwareUpdater::checkForUpdates()
{
    recordCheck(true);
    readFeed(true);
}

QString SoftwareUpdater::programVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(QV_VERSION) : version;
}

void SoftwareUpdater::recordCheck(bool userInitiated)
{
    // Stored in UTC as ISO text with milliseconds, the form lastUpdateCheckDate() parses. It is
    // the time of the start, so a check that fails counts too.
    UserDefaults::standard().setObject(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), LastCheckTimeKey);
    Q_EMIT checkStarted(userInitiated);
}

QString SoftwareUpdater::newestAllowedVersion(const QString& list, const QString& current,
                                              const QStringList& allowedTags)
{
    QVersionNumber newest = QVersionNumber::fromString(current);
    QString found;
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
        const QString version = fields.value(0).trimmed();
        const QString tag = fields.value(1).trimmed();
        qsizetype end = 0;
        // Parsing stores in end where it stopped: for "3.6beta" that is 3 of 7 characters.
        const QVersionNumber number = QVersionNumber::fromString(version, &end);
        // Only a whole version number counts: "3.6beta" or a stray word is not one.
        if (number.isNull() || end != version.size())
            continue;
        if (!tag.isEmpty() && !allowedTags.contains(tag))
            continue;
        if (QVersionNumber::compare(number, newest) > 0) {
            newest = number;
            found = version;
        }
    }
    return found;
}

void SoftwareUpdater::readFeed(bool userInitiated)
{
    const QString feed = UserDefaults::standard().stringForKey(FeedURLKey).trimmed();
    if (feed.isEmpty()) {
        // A check the person asked for says where updates come from instead of pretending to look.
        if (userInitiated) {
            Alert alert;
            alert.style = Alert::Style::Informational;
            alert.title = QStringLiteral("Software Update");
            alert.text = QStringLiteral("Quorvane is updated through your system's package manager.");
            alert.run();
        }
        Q_EMIT checkFinished();
        return;
    }
    if (m_download)
        return;
    // An unset m_makeFolder is treated like a folder that could not be made.
    const QString folder = m_makeFolder ? m_makeFolder() : QString();
    if (folder.isEmpty()) {
        reportFeed(feed, QString(), QStringLiteral("No temporary folder could be made for the list of versions."),
                   userInitiated);
        return;
    }
    m_download = new FileDownload(QUrl(feed), folder + QStringLiteral("/versions"), this);
    m_download->setMaximumSize(MaxFeedBytes, QStringLiteral("the most a list of versions may hold"));
    // Connected before start(), which can emit finished before it returns, for example when the
    // address is not allowed.
    connect(m_download, &FileDownload::finished, this, [this, userInitiated](bool succeeded, const QString& error) {
        feedFinished(succeeded, error, userInitiated);
    });
    m_download->start();
}

void SoftwareUpdater::feedFinished(bool succeeded, const QString& error, bool userInitiated)
{
    // A set m_download marks a check as running, so clearing it lets the next one start.
    // deleteLater() is needed because the download is emitting the signal that led here and is
    // still read below.
    FileDownload* download = std::exchange(m_download, nullptr);
    download->deleteLater();
    QString list;
    QString failure = error;
    if (succeeded) {
        QFile file(download->filePath());
        if (file.open(QIODevice::ReadOnly))
            list = QString::fromUtf8(file.readAll());
        else
            failure = file.errorString();
    }
    // Done after a failure too, and only once the list has been read.
    if (m_removeFolder)
        m_removeFolder(QFileInfo(download->filePath()).absolutePath());
    reportFeed(download->url().toString(), list, failure, userInitiated);
}

void SoftwareUpdater::reportFeed(const QString& address, const QString& list, const QString& failure,
                                 bool userInitiated)
{
    Alert alert;
    alert.style = Alert::Style::Informational;
    // The failure text alone decides: when it is empty, even an empty list counts as read and
    // leads to the answer that nothing newer exists.
    if (!failure.isEmpty()) {
        Log::warning(QStringLiteral("The update check could not read %1: %2").arg(address, failure));
        if (userInitiated) {
            alert.style = Alert::Style::Warning;
            alert.title = QStringLiteral("The update check failed");
            alert.text = failure;
            alert.run();
        }
    } else if (const QString newer = newestAllowedVersion(list, programVersion(), m_allowedTags); !newer.isEmpty()) {
        alert.title = QStringLiteral("Quorvane %1 is available").arg(newer);
        alert.text = QStringLiteral("You have version %1. Updates come through your system's package manager.")
                         .arg(programVersion());
        alert.run();
    } else if (userInitiated) {
        alert.title = QStringLiteral("You're up to date");
        alert.text = QStringLiteral("Quorvane %1 is the newest version available.").arg(programVersion());
        alert.run();
    }
    Q_EMIT checkFinished();
}
