/*
 * Makes a program start at login by writing a desktop entry into the autostart folder, and removes
 * the entry to stop that. setEnabled() puts the text from entryText() at entryPath(), with the
 * command line quoted piece by piece through execArgument(). The entry on disk is the only record
 * of the choice, and isEnabled() looks there.
 */
#include "LoginItem.h"

#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Characters that make the desktop entry's Exec parser need a quoted argument.
const QString ReservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// The escapes of a desktop entry string value, applied after the Exec quoting.
QString escapeStringValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // A raw line break would end the key's line, and the rest would be read as a line of its own.
    for (const QChar c : value) {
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
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

LoginItem::LoginItem(const QString& name, const QString& title, const QString& executable, const QStringList& arguments)
    : m_name(name), m_title(title), m_executable(executable), m_arguments(arguments)
{
}

QString LoginItem::autostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart");
}

QString LoginItem::entryPath() const
{
    return autostartDirectory() + QLatin1Char('/') + m_name + QStringLiteral(".desktop");
}

// Applies two layers, in the reverse of the order in which a reader undoes them: the Exec quoting,
// then the string escapes. The argument a$b becomes "a\$b" with its quotes and then "a\\$b" in the
// file, while 50% becomes 50%% and needs no quotes.
QString LoginItem::execArgument(const QString& argument)
{
    // Without quotes an empty argument would vanish between the blanks of the command line.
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
    return escapeStringValue(out);
}

QString LoginItem::entryText() const
{
    QStringList exec{execArgument(m_executable)};
    for (const QString& argument : m_arguments)
        exec << execArgument(argument);
    // Both values go in with one arg() call; with two, a "%2" inside the title would be replaced
    // by the command line.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeStringValue(m_title), exec.join(QLatin1Char(' ')));
}

bool LoginItem::setEnabled(bool enabled, QString* error) const
{
    const QString path = entryPath();
    if (!enabled) {
        const QFileInfo info(path);
        // exists() follows links and is false for one whose target is gone; the second test lets
        // such an entry be removed too. Having no entry at all counts as success.
        if (!info.exists() && !info.isSymLink())
            return true;
        QFile file(path);
        if (file.remove())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(autostartDirectory())) {
        if (error)
            *error = QStringLiteral("Could not create %1").arg(autostartDirectory());
        return false;
    }
    const QByteArray text = entryText().toUtf8();
    // Each later launch applies the choice again: an entry that is already as it should be is left
    // alone, without a write and a flush to disk.
    if (QFile existing(path);
        existing.open(QIODevice::ReadOnly) && existing.size() == text.size() && existing.readAll() == text)
        return true;
    return WholeFile::write(path, text, error);
}

// Goes by the presence of a file and doesn't read it: a link to a file counts, a link to nothing
// doesn't.
bool LoginItem::isEnabled() const
{
    return QFileInfo(entryPath()).isFile();
}
