/*
 * Builds the escaped values of desktop entries and guards the files they are written to. The
 * escaping functions mirror the way DefaultApplication reads an entry back, so a program path
 * survives the round trip. Before it writes, writeOwn() asks isAbsent() and isMarked() whether the
 * place is free or holds a marked entry. Callers ask followsRunningProgram() separately whether an
 * existing entry should change; writeOwn() does not check that.
 */
#include "DesktopEntryFile.h"

#include "DefaultApplication.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Characters that make the Exec parser need a quoted argument.
const QString ReservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
} // namespace

namespace DesktopEntryFile {

QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case ' ':
            // A reader trims the blanks after "=".
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An empty argument is quoted too: written bare, it would vanish between the spaces.
QString quoteArgument(const QString& argument)
{
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || ReservedCharacters.contains(c);
    if (!needsQuotes)
        return argument;
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// The order mirrors the reader, which undoes the string escapes first and the quoting second.
// "/opt/a$b" is quoted as `"/opt/a\$b"` and then escaped as `"/opt/a\\$b"`.
QString execArgument(const QString& argument)
{
    // "%%" is a literal percent sign, not a field code.
    return escapeValue(quoteArgument(QString(argument).replace(QLatin1Char('%'), QStringLiteral("%%"))));
}

QString programOf(const QString& path)
{
    // Only the first word is wanted, so an empty path will do for the file.
    return DefaultApplication::commandForFile(path, QString()).value(0);
}

bool isInstalledProgram(const QString& program)
{
    // For "/opt/q/bin/prog" this looks for the folder "/opt/q/share/quorvane".
    return QFileInfo(QFileInfo(program).absolutePath() + QStringLiteral("/../share/quorvane")).isDir();
}

bool canStart(const QString& program)
{
    if (program.isEmpty())
        return false;
    // A bare name is searched for in PATH; anything with a slash is checked as a file path.
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

bool followsRunningProgram(const QString& namedProgram, const QString& runningProgram)
{
    // False in one case only: the named program can be started and is installed, while the running
    // one is not installed.
    return !canStart(namedProgram) || !isInstalledProgram(namedProgram) || isInstalledProgram(runningProgram);
}

bool isMarked(const QString& path)
{
    // The link is tested by itself because isFile() follows links and would answer for the target.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // Each group header switches the flag, so a mark line in another group does not count.
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line == MarkLine)
            return true;
    }
    return false;
}

bool isAbsent(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and answers false for a dangling one, hence the second test.
    return !info.exists() && !info.isSymLink();
}

bool writeOwn(const QString& path, const QByteArray& text, QString* error)
{
    if (!isAbsent(path)) {
        if (!isMarked(path)) {
            if (error)
                *error = QStringLiteral("%1 was not written by Quorvane and is left as it is").arg(path);
            return false;
        }
        // Each launch writes again: an entry that is already as it should be is left without a write.
        if (QFile existing(path);
            existing.open(QIODevice::ReadOnly) && existing.size() == text.size() && existing.readAll() == text)
            return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Could not create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    return WholeFile::write(path, text, error);
}

} // namespace DesktopEntryFile
