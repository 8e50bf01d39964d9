/*
 * Registers the program as the handler of its link scheme through a desktop entry in the user's
 * data folder, then has the desktop's databases rebuilt. writeIfUnhandled() decides and writes;
 * refreshDatabases() follows only when it wrote something. registerIfUnhandled() does both in the
 * calling thread, while registerInBackground() moves the file work to `m_thread` and returns to
 * the object's thread for the refresh. The refresh does not block: `m_refreshing` counts the
 * running tools, and refreshed() tells when none is left.
 */
#include "UrlSchemeRegistration.h"

#include "BundleLocator.h"
#include "DefaultApplication.h"
#include "DesktopEntryFile.h"
#include "Log.h"
#include "WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {
const QString IconName = QStringLiteral("quorvane.svg");

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// A file that cannot be read gives the same empty result as an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes only what differs, so that a launch that finds everything in place writes nothing.
bool writeIfChanged(const QString& path, const QByteArray& text)
{
    // The isFile() test keeps a missing file, which reads as empty, from passing for an empty one
    // already in place.
    if (QFileInfo(path).isFile() && readAll(path) == text)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return WholeFile::write(path, text);
}

// The desktop ids a folder's mimeinfo.cache names for the type.
QStringList cachedEntries(const QString& folder, const QString& type)
{
    // The "=" makes the type match whole, so a longer type that begins with the same letters is
    // not taken.
    const QByteArray prefix = type.toUtf8() + '=';
    for (const QByteArray& line : readAll(folder + QStringLiteral("/mimeinfo.cache")).split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size())).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}
} // namespace

UrlSchemeRegistration::UrlSchemeRegistration(QObject* parent) : QObject(parent) {}

QString UrlSchemeRegistration::userEntryPath()
{
    return dataHome() + QStringLiteral("/applications/") + EntryName;
}

// An entry counts only while its program can be started, so one left behind by a removed program
// does not keep this program from registering.
bool UrlSchemeRegistration::entryHandles(const QString& desktopFile, const QString& type)
{
    const QStringList types = DefaultApplication::desktopEntryValue(desktopFile, QStringLiteral("MimeType"))
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!types.contains(type))
        return false;
    return DesktopEntryFile::canStart(DesktopEntryFile::programOf(desktopFile));
}

QString UrlSchemeRegistration::handlingEntry(const QString& type)
{
    // The user's chosen default goes first, but it must pass the same test as the others.
    const QString chosen = DefaultApplication::desktopFileForMimeType(type);
    if (!chosen.isEmpty() && entryHandles(chosen, type))
        return chosen;
    const QStringList folders = DefaultApplication::applicationFolders();
    // The databases the desktop keeps first; a folder without one is read entry by entry.
    for (const QString& folder : folders) {
        for (const QString& id : cachedEntries(folder, type)) {
            // The cache may name an entry that is gone: its MimeType then reads as empty and
            // entryHandles() refuses it.
            const QString path = folder + QLatin1Char('/') + id;
            if (entryHandles(path, type))
                return path;
        }
    }
    for (const QString& folder : folders) {
        // Compared by hand: a name filter is a regular expression, whose engine's code would stay in
        // the memory of every start.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) && entryHandles(path, type))
                return path;
        }
    }
    return QString();
}

// The thread uses this object, so its end is awaited here. Qt drops a queued call still pending
// for a destroyed object.
UrlSchemeRegistration::~UrlSchemeRegistration()
{
    if (m_thread.joinable())
        m_thread.join();
}

// True means that the entry was written; the database tools may still be running then, and
// refreshed() marks their end.
bool UrlSchemeRegistration::registerIfUnhandled(const QString& executable)
{
    if (!writeIfUnhandled(executable))
        return false;
    refreshDatabases();
    return true;
}

void UrlSchemeRegistration::registerInBackground(const QString& executable)
{
    // A thread stays joinable after its work is done, until it is joined. A later call therefore
    // does nothing and emits no started() either.
    if (m_thread.joinable())
        return;
    Q_EMIT started();
    m_thread = std::thread([this, executable] {
        const bool written = writeIfUnhandled(executable);
        // Queued to the object's thread, because refreshDatabases() creates QProcess children of
        // this object, which must live in the same thread as their parent.
        QMetaObject::invokeMethod(
            this,
            [this, written] {
                if (!written) {
                    Q_EMIT finished(false);
                    return;
                }
                // Connected before the refresh begins: with neither tool installed, refreshed() is
                // emitted inside refreshDatabases() itself. The single shot keeps a later refresh
                // from emitting finished() again.
                connect(
                    this, &UrlSchemeRegistration::refreshed, this, [this] { Q_EMIT finished(true); },
                    Qt::SingleShotConnection);
                refreshDatabases();
            },
            Qt::QueuedConnection);
    });
}

// Answers true only when the entry was written now. An entry that is already right also gives
// false, which spares the callers a needless refresh.
bool UrlSchemeRegistration::writeIfUnhandled(const QString& executable)
{
    const QString own = userEntryPath();
    const bool ownExists = !DesktopEntryFile::isAbsent(own);
    if (ownExists && !DesktopEntryFile::isMarked(own)) {
        Log::note(QStringLiteral("%1 was not written by Quorvane and is left as it is").arg(own));
        return false;
    }
    // The program's own entry names the program that runs, unless this is a build copy and it names an
    // installed one; without it, the entry is written only when nothing else handles the scheme.
    if (ownExists && !DesktopEntryFile::followsRunningProgram(DesktopEntryFile::programOf(own), executable))
        return false;
    // Asked only without an own entry, since that entry would itself be found as the handler; the
    // search may also read every installed entry.
    if (!ownExists && !handlingEntry(SchemeType).isEmpty())
        return false;
    const QByteArray text = userEntryText(executable);
    if (text.isEmpty() || (ownExists && readAll(own) == text) || !writeUserEntry(text))
        return false;
    // A failure here is logged but does not undo the registration: the entry is already in place.
    if (!writeMimePackage())
        Log::error(QStringLiteral("The action types could not be registered in %1").arg(dataHome()));
    Log::note(QStringLiteral("Registered %1 for \"quorvane://\" links").arg(own));
    return true;
}

// Takes the shipped entry line by line and replaces what depends on where the program lies. The
// empty result on a missing resource makes writeIfUnhandled() stop before it writes.
QByteArray UrlSchemeRegistration::userEntryText(const QString& executable)
{
    const QString shippedPath = BundleLocator::pathForResource(QStringLiteral("quorvane.desktop"));
    const QByteArray shipped = readAll(shippedPath);
    if (shipped.isEmpty()) {
        Log::error(QStringLiteral("No desktop entry to register: %1 is missing").arg(shippedPath));
        return {};
    }
    // Without an icon file there, the shipped Icon line stays as it is.
    const QString icon = BundleLocator::pathForResource(IconName);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(shipped).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Exec="))) {
            // Only "%1" is filled in; "%U" stays as the field code for the links. "/opt/my app/q"
            // gives `Exec="/opt/my app/q" %U`.
            lines << QStringLiteral("Exec=%1 %U").arg(DesktopEntryFile::execArgument(executable));
            // TryExec is a plain string value, so it is escaped but neither quoted nor given
            // doubled percent signs.
            lines << QStringLiteral("TryExec=") + DesktopEntryFile::escapeValue(executable);
        } else if (line.startsWith(QLatin1String("Icon=")) && QFileInfo(icon).isFile()) {
            lines << QStringLiteral("Icon=") + DesktopEntryFile::escapeValue(icon);
        } else {
            lines << line;
        }
    }
    // Added at the end, so the shipped entry must close with its [Desktop Entry] group: isMarked()
    // looks for the line only there.
    lines << QLatin1String(DesktopEntryFile::MarkLine);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool UrlSchemeRegistration::writeUserEntry(const QByteArray& text)
{
    const QString path = userEntryPath();
    QString error;
    if (!DesktopEntryFile::writeOwn(path, text, &error)) {
        Log::error(QStringLiteral("The desktop entry %1 could not be written: %2").arg(path, error));
        return false;
    }
    return true;
}

bool UrlSchemeRegistration::writeMimePackage()
{
    const QByteArray package = readAll(BundleLocator::pathForResource(MimePackageName));
    return !package.isEmpty() &&
           writeIfChanged(dataHome() + QStringLiteral("/mime/packages/") + MimePackageName, package);
}

void UrlSchemeRegistration::refreshDatabases()
{
    const QList<QStringList> commands = {
        {QStringLiteral("update-desktop-database"), dataHome() + QStringLiteral("/applications")},
        {QStringLiteral("update-mime-database"), dataHome() + QStringLiteral("/mime")},
    };
    for (const QStringList& command : commands) {
        const QString tool = QStandardPaths::findExecutable(command.first());
        if (tool.isEmpty())
            continue;
        auto* process = new QProcess(this);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // Counted before the start, so that whichever handler below runs finds its process in the
        // count. With both tools running the count is 2, and the one that ends last emits
        // refreshed().
        ++m_refreshing;
        connect(process, &QProcess::finished, this, [this, process, command](int exitCode) {
            if (exitCode != 0)
                Log::warning(QStringLiteral("%1 failed: %2")
                                 .arg(command.join(QLatin1Char(' ')), QString::fromUtf8(process->readAll())));
            process->deleteLater();
            if (--m_refreshing == 0)
                Q_EMIT refreshed();
        });
        // A process that never started emits no finished(), so it is counted off here. Other
        // errors are left alone: a crash emits finished() as well and would be counted twice.
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            if (--m_refreshing == 0)
                Q_EMIT refreshed();
        });
        process->start(tool, command.mid(1));
    }
    // With no tool found no process will report an end, and a background registration would wait
    // for finished() in vain.
    if (m_refreshing == 0)
        Q_EMIT refreshed();
}
