#include "Leftovers.h"

#include "DirectoryLocations.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's start time in clock ticks after boot, from its entry in /proc; empty when there is none.
QByteArray startTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.read(4096);
    // The command name in parentheses may hold blanks and parentheses of its own.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return QByteArray();
    // After the name: the state is the third field, the start time the twenty-second.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.value(22 - 3);
}

bool isAllDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isHex(QStringView text, qsizetype length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
           });
}

// Folders named by earlier versions of the program: "<UUID>-<process id>-<counter>". Without a start
// time, only a process with that id that no longer runs (or is this one) says the folder is left over.
bool isEarlierLeftover(const QString& name)
{
    const QList<QStringView> parts = QStringView(name).split(u'-');
    if (parts.size() != 7 || !isHex(parts[0], 8) || !isHex(parts[1], 4) || !isHex(parts[2], 4) || !isHex(parts[3], 4) ||
        !isHex(parts[4], 12) || !isAllDigits(parts[5]) || parts[6].isEmpty() || !isHex(parts[6], parts[6].size()))
        return false;
    const qint64 pid = parts[5].toLongLong();
    return pid == QCoreApplication::applicationPid() || !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The mark in a name "<prefix><pid>-<start>-...", or an empty view.
QStringView markIn(QStringView name, const QString& prefix)
{
    if (!name.startsWith(prefix))
        return {};
    const QStringView rest = name.sliced(prefix.size());
    const qsizetype first = rest.indexOf(u'-');
    const qsizetype second = first < 0 ? -1 : rest.indexOf(u'-', first + 1);
    return second < 0 ? QStringView() : rest.first(second);
}

// Only a real folder of this user's: a link or somebody else's item in a shared folder is left alone.
bool isOwnFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

void removeIn(const QString& folder, const QString& prefix, bool earlierNames, QStringList& removed)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QStringView mark = markIn(name, prefix);
        const bool left = mark.isEmpty() ? earlierNames && isEarlierLeftover(name) : Leftovers::ownerIsGone(mark);
        const QString path = dir.filePath(name);
        if (!left || !isOwnFolder(path))
            continue;
        if (QDir(path).removeRecursively())
            removed << path;
        else
            Log::error(QStringLiteral("Error removing %1, left by a program that is gone").arg(path));
    }
}

} // namespace

namespace Leftovers {

QString ownerMark()
{
    static const QString mark = [] {
        const qint64 pid = QCoreApplication::applicationPid();
        return QStringLiteral("%1-%2").arg(pid).arg(QString::fromLatin1(startTime(pid)));
    }();
    return mark;
}

bool ownerIsGone(QStringView mark)
{
    const qsizetype dash = mark.indexOf(u'-');
    if (dash <= 0 || !isAllDigits(mark.first(dash)) || !isAllDigits(mark.sliced(dash + 1)))
        return false;
    const QByteArray started = startTime(mark.first(dash).toLongLong());
    return started.isEmpty() || started != mark.sliced(dash + 1).toLatin1();
}

QStringList removeLeftovers()
{
    QStringList removed;
    removeIn(QDir::tempPath(), TemporaryFolderPrefix, true, removed);
    // Copies that were on their way into the actions folder; earlier versions named them
    // ".installing-" and six characters.
    const QString actions = DirectoryLocations::userActionsDirectory();
    removeIn(actions, StagingFolderPrefix, false, removed);
    const QDir dir(actions);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const bool earlier = name.size() == StagingFolderPrefix.size() + 6 && name.startsWith(StagingFolderPrefix) &&
                             !name.sliced(StagingFolderPrefix.size()).contains(QLatin1Char('-'));
        if (earlier && isOwnFolder(dir.filePath(name)) && QDir(dir.filePath(name)).removeRecursively())
            removed << dir.filePath(name);
    }
    for (const QString& path : std::as_const(removed))
        Log::info(QStringLiteral("Removed %1, left by a program that is gone").arg(path));
    return removed;
}

} // namespace Leftovers
