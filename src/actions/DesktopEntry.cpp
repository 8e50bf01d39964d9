/*
 * Reads a .desktop file line by line and picks the name and icon out of its main group. read()
 * tracks whether the current line lies in that group and passes each wanted value through
 * unescape(). A missing key leaves its field empty, while an unreadable file or a missing group
 * gives no entry at all.
 */
#include "DesktopEntry.h"

#include <QFile>

namespace {

// The escapes a .desktop string value may hold.
QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        default:
            // Other escapes lose only their backslash: a doubled one becomes a single one.
            out.append(next);
            break;
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    bool inEntry = false;
    bool found = false;
    DesktopEntry entry;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Another group header ends the entry, so the Name of a "[Desktop Action ...]" group
            // can't overwrite the application's.
            inEntry = line == QLatin1String("[Desktop Entry]");
            found = found || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QStringView key = line.left(equals).trimmed();
        const QStringView value = line.mid(equals + 1).trimmed();
        // The key must match whole, which passes over translations such as "Name[de]".
        if (key == QLatin1String("Name"))
            entry.name = unescape(value);
        else if (key == QLatin1String("Icon"))
            entry.icon = unescape(value);
    }
    if (!found)
        return std::nullopt;
    return entry;
}
