// The install step's desktop files, written and read by the program's own code:
//   quorvane-desktop-files write SHIPPED PREFIX DESTINATION [nautilus]
//     writes the shipped desktop entries, the file managers' actions and the D-Bus activation file
//     into DESTINATION (PREFIX, or a staging copy of it) with PREFIX/bin/quorvane as their program;
//     with "nautilus", also the Nautilus script.
//   quorvane-desktop-files forget PREFIX
//     removes the user's login item and link handler that the program wrote and that start
//     PREFIX/bin/quorvane, and refreshes the desktop database the link handler was in.
//   quorvane-desktop-files program ENTRY
//     prints the program that the entry starts.
#include "DesktopEntryFile.h"
#include "LoginItem.h"
#include "UrlSchemeRegistration.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {
const QFileDevice::Permissions Runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
const QFileDevice::Permissions Readable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& text, QFileDevice::Permissions permissions)
{
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !WholeFile::write(path, text, &error, permissions)) {
        say(QStringLiteral("Could not write %1: %2").arg(path, error));
        return false;
    }
    std::printf("-- Installing: %s\n", QFile::encodeName(path).constData());
    return true;
}

// The shipped text with the lines that start `from` made to start `to` instead.
QByteArray replaceLineStarts(const QByteArray& text, const QByteArray& from, const QByteArray& to,
                             const QByteArray& addedAfter = {})
{
    QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(from))
            continue;
        lines[i] = to + lines[i].mid(from.size());
        if (!addedAfter.isEmpty())
            lines.insert(++i, addedAfter);
    }
    return lines.join('\n');
}

int writeFiles(const QString& shipped, const QString& prefix, const QString& destination, bool nautilus)
{
    const QString program = prefix + QStringLiteral("/bin/quorvane");
    const QByteArray exec = "Exec=" + DesktopEntryFile::execArgument(program).toUtf8() + ' ';
    const struct {
        const char* source;
        const char* folder;
        QFileDevice::Permissions permissions;
        bool tryExec;
    } entries[] = {
        {"quorvane.desktop", "share/applications", Readable, true},
        {"file-manager/quorvane-run-action.desktop", "share/file-manager/actions", Readable, false},
        {"file-manager/quorvane-run-action.nemo_action", "share/nemo/actions", Readable, false},
        // Dolphin reads a service menu outside the system's folders only when it may be run.
        {"file-manager/quorvane-run-action-servicemenu.desktop", "share/kio/servicemenus", Runnable, false},
    };
    for (const auto& entry : entries) {
        const QString source = shipped + QLatin1Char('/') + QLatin1String(entry.source);
        const QByteArray text = readAll(source);
        if (text.isEmpty()) {
            say(QStringLiteral("%1 is missing").arg(source));
            return 1;
        }
        const QByteArray tryExec =
            entry.tryExec ? "TryExec=" + DesktopEntryFile::escapeValue(program).toUtf8() : QByteArray();
        const QString target =
            QStringLiteral("%1/%2/%3").arg(destination, QLatin1String(entry.folder), QFileInfo(source).fileName());
        if (!write(target, replaceLineStarts(text, "Exec=quorvane ", exec, tryExec), entry.permissions))
            return 1;
    }
    if (!write(destination + QStringLiteral("/share/dbus-1/services/com.belmoxa.Quorvane3.service"),
               "[D-BUS Service]\nName=com.belmoxa.Quorvane3\nExec=" +
                   DesktopEntryFile::quoteArgument(program).toUtf8() + '\n',
               Readable))
        return 1;
    if (nautilus) {
        const QString source = shipped + QStringLiteral("/file-manager/Choose Quorvane Action");
        // The script names the program in single quotes.
        const QByteArray quoted = '\'' + program.toUtf8().replace("'", "'\\''") + '\'';
        if (!write(destination + QStringLiteral("/share/nautilus/scripts/Choose Quorvane Action"),
                   replaceLineStarts(readAll(source), "exec quorvane ", "exec " + quoted + ' '), Runnable))
            return 1;
    }
    return 0;
}

// A path with its folder's links resolved, so that a prefix named through a link is the same prefix.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
}

int forget(const QString& prefix)
{
    const QString program = resolved(prefix + QStringLiteral("/bin/quorvane"));
    const QString linkHandler = UrlSchemeRegistration::userEntryPath();
    bool handlerRemoved = false;
    int status = 0;
    for (const QString& entry : {LoginItem(QStringLiteral("quorvane"), {}, {}).entryPath(), linkHandler}) {
        if (!DesktopEntryFile::isMarked(entry) || resolved(DesktopEntryFile::programOf(entry)) != program)
            continue;
        std::printf("-- Removing: %s\n", QFile::encodeName(entry).constData());
        if (!QFile::remove(entry)) {
            say(QStringLiteral("Could not remove %1").arg(entry));
            status = 1;
        } else {
            handlerRemoved = handlerRemoved || entry == linkHandler;
        }
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (handlerRemoved && !tool.isEmpty())
        QProcess::execute(tool, {QFileInfo(linkHandler).absolutePath()});
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const QString command = arguments.value(0);
    if (command == QLatin1String("write") &&
        (arguments.size() == 4 || (arguments.size() == 5 && arguments[4] == QLatin1String("nautilus"))))
        return writeFiles(arguments[1], arguments[2], arguments[3], arguments.size() == 5);
    if (command == QLatin1String("forget") && arguments.size() == 2)
        return forget(arguments[1]);
    if (command == QLatin1String("program") && arguments.size() == 2) {
        std::printf("%s\n", QFile::encodeName(DesktopEntryFile::programOf(arguments[1])).constData());
        return 0;
    }
    say(QStringLiteral("Usage: quorvane-desktop-files write SHIPPED PREFIX DESTINATION [nautilus] | forget PREFIX | "
                       "program ENTRY"));
    return 2;
}
