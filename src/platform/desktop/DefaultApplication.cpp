/*
 * Finds the .desktop file set as default for a MIME type, and turns such a file into a command
 * that opens a path. The lookup walks the mimeapps.list files in order of precedence and takes the
 * first desktop id that leads to a file in an applications folder. Opening reads the Exec value,
 * undoes the string escapes, splits it into words and only then puts in the path. Nothing is kept
 * between calls: the environment and the files are read anew each time.
 */
#include "DefaultApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
// Relative folders are dropped: "/a:b:/c" gives "/a" and "/c". The fallback serves when the
// variable is unset, empty or holds no absolute folder.
QStringList environmentFolders(const char* variable, const QString& fallback)
{
    QStringList folders;
    const QString value = qEnvironmentVariable(variable);
    for (const QString& folder : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    return folders.isEmpty() ? fallback.split(QLatin1Char(':')) : folders;
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The desktop ids named for the type in the file's [Default Applications] group.
QStringList defaultsIn(const QString& path, const QString& mimeType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inDefaults = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inDefaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        if (!inDefaults)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first line for the type ends the search of this file. The ids come back untrimmed;
        // desktopFileForMimeType() trims them.
        if (equals > 0 && line.left(equals).trimmed() == mimeType)
            return line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

// A desktop id names a file in an applications folder; "-" may stand for a subfolder.
QString findDesktopFile(const QString& desktopId)
{
    // With a slash, an id such as "../x.desktop" would lead out of the applications folder.
    if (desktopId.contains(QLatin1Char('/')) || !desktopId.endsWith(QLatin1String(".desktop")))
        return QString();
    for (const QString& folder : DefaultApplication::applicationFolders()) {
        QString candidate = folder + QLatin1Char('/') + desktopId;
        if (QFileInfo(candidate).isFile())
            return candidate;
        // The plain name goes first in each folder: "kde-foo.desktop" is tried as it stands, then
        // as "kde/foo.desktop".
        candidate = folder + QLatin1Char('/') + QString(desktopId).replace(QLatin1Char('-'), QLatin1Char('/'));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}
// The words of an Exec value: separated by spaces, a double-quoted word keeps its spaces and takes
// backslash escapes. Empty on an unterminated quote.
QStringList execWords(const QString& value)
{
    // `inWord` tells an empty quoted word from no word at all, so that `a "" b` gives three words.
    // Quotes may also open inside a word: `--name="a b"` gives the one word `--name=a b`.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < value.size())
                word += value.at(++i);
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return {};
    if (inWord)
        words << word;
    return words;
}
} // namespace

namespace DefaultApplication {

// The key is compared whole, so "Name" does not match a translated "Name[de]" line. The first
// match in the group is the answer.
QString desktopEntryValue(const QString& desktopFile, const QString& key, const QString& group)
{
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || equals <= 0 || line.left(equals).trimmed() != key)
            continue;
        const QString raw = line.mid(equals + 1).trimmed();
        QString value;
        // Undoes only the string escapes. A pair it does not know keeps its backslash, because in
        // an Exec value that backslash may belong to the quoting, which execWords() undoes
        // afterwards: `\\$` in the file becomes `\$` here and `$` there. A lone backslash at the
        // end stays too.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
                value += c;
                continue;
            }
            const QChar next = raw.at(++i);
            if (next == QLatin1Char('s'))
                value += QLatin1Char(' ');
            else if (next == QLatin1Char('n'))
                value += QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                value += QLatin1Char('\t');
            else if (next == QLatin1Char('r'))
                value += QLatin1Char('\r');
            else if (next == QLatin1Char('\\'))
                value += QLatin1Char('\\');
            else
                value += QLatin1Char('\\') + next;
        }
        return value;
    }
    return QString();
}

// The value is split before the path goes in, so a path with spaces, quotes or percent signs stays
// one argument and is not expanded itself.
QStringList commandForFile(const QString& desktopFile, const QString& path)
{
    const QStringList words = execWords(desktopEntryValue(desktopFile, QStringLiteral("Exec")));
    QStringList command;
    bool fileGiven = false;
    for (const QString& word : words) {
        // A field code that stands alone becomes its own word or none at all.
        if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
            command << path;
            fileGiven = true;
            continue;
        }
        if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
            command << QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
            fileGiven = true;
            continue;
        }
        if (word == QLatin1String("%i") || word == QLatin1String("%c"))
            continue;
        QString expanded;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word.at(i) != QLatin1Char('%') || i + 1 == word.size()) {
                expanded += word.at(i);
                continue;
            }
            // Reads the character after "%" and steps past it, so that "100%%" gives "100%" and
            // the second sign does not start another code.
            const QChar code = word.at(++i);
            if (code == QLatin1Char('%'))
                expanded += QLatin1Char('%');
            else if (code == QLatin1Char('k'))
                expanded += desktopFile;
            // The other codes (deprecated ones included) stand for nothing here.
        }
        command << expanded;
    }
    // Must come before the path is added: with no program word, the path itself would become the
    // program to start.
    if (command.isEmpty() || command.first().isEmpty())
        return {};
    if (!fileGiven)
        command << path;
    return command;
}

bool openFileWithApplication(const QString& desktopFile, const QString& path, QString& error)
{
    const QStringList command = commandForFile(desktopFile, path);
    if (command.isEmpty()) {
        error = QStringLiteral("%1 names no command to start.").arg(desktopFile);
        return false;
    }
    // The first word is the program and the rest go to it as separate arguments. Started detached,
    // the application does not end with this process.
    if (!QProcess::startDetached(command.first(), command.mid(1))) {
        error = QStringLiteral("%1 could not be started.").arg(command.first());
        return false;
    }
    return true;
}

// The user's folder precedes the system ones, and configuration folders precede data folders.
// Within a folder the lists of the current desktops come before the general one: "ubuntu:GNOME"
// gives "ubuntu-mimeapps.list", "gnome-mimeapps.list", then "mimeapps.list".
QStringList mimeAppsListFiles()
{
    QStringList desktops;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << desktop.toLower();
    QStringList configFolders{configHome()};
    configFolders << environmentFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    QStringList dataFolders{dataHome()};
    dataFolders << environmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));

    QStringList files;
    auto addFolder = [&](const QString& folder) {
        for (const QString& desktop : desktops)
            files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    };
    for (const QString& folder : configFolders)
        addFolder(folder);
    // In data folders the lists lie beside the .desktop files, in "applications".
    for (const QString& folder : dataFolders)
        addFolder(folder + QStringLiteral("/applications"));
    return files;
}

// The user's folder comes first, so an entry there hides a system entry with the same id from
// findDesktopFile().
QStringList applicationFolders()
{
    QStringList folders{dataHome() + QStringLiteral("/applications")};
    for (const QString& folder : environmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << folder + QStringLiteral("/applications");
    return folders;
}

// An id whose file is not found does not end the search: the next id of the same list is tried,
// then the next list.
QString desktopFileForMimeType(const QString& mimeType)
{
    for (const QString& list : mimeAppsListFiles()) {
        for (const QString& desktopId : defaultsIn(list, mimeType)) {
            const QString path = findDesktopFile(desktopId.trimmed());
            if (!path.isEmpty())
                return path;
        }
    }
    return QString();
}

} // namespace DefaultApplication
