#include "DesktopEntryFile.h"

#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString execArgument(const QString& argument)
{
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || ReservedCharacters.contains(c);
    QString out;
    for (const QChar c : argument) {
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%'); // "%%" is a literal percent sign, not a field code
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    if (needsQuotes)
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return escapeValue(out);
}

bool isMarked(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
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
