#pragma once

#include <QByteArray>
#include <QString>

// The desktop entries the program writes itself (its login item, its link handler): values escaped
// as the format wants them, and a mark line in each, so that a later launch or the uninstall tells
// the program's own entries from the user's and never replaces or removes one it did not write.
namespace DesktopEntryFile {

// The line every written entry carries in its [Desktop Entry] group.
inline constexpr char MarkLine[] = "X-Quorvane-Written=true";

// A string value as a desktop entry holds it: backslash, line breaks, tabs and a leading blank escaped.
QString escapeValue(const QString& value);
// One argument as a command line of the Exec form needs it: in double quotes, with backslashes before
// '"', '`', '$' and '\\', when it holds a reserved character (a D-Bus activation file reads the same).
QString quoteArgument(const QString& argument);
// One argument as the Exec key needs it: "%" doubled, quoted, then escaped as a string value.
QString execArgument(const QString& argument);

// The program an entry starts: the first word of its Exec value, unquoted; null when it has none.
QString programOf(const QString& path);
// Whether `program` is an installed copy: its prefix holds the program's shared resources, which a
// build folder keeps elsewhere.
bool isInstalledProgram(const QString& program);
// Whether the program's own entry naming `namedProgram` is written for `runningProgram`: an entry
// follows the program that runs, except that a build copy leaves one naming an installed copy that
// can be started as it is.
bool followsRunningProgram(const QString& namedProgram, const QString& runningProgram);
// Whether `program` names a file that can be started.
bool canStart(const QString& program);

// Whether the regular file (not a link) at `path` carries the mark line.
bool isMarked(const QString& path);
// Whether nothing is at `path` (not even a dangling link).
bool isAbsent(const QString& path);

// Writes `text` at `path` when nothing is there or the program's own entry is, and only when it
// differs. A file the program did not write is left as it is: false, with the reason in `error`.
bool writeOwn(const QString& path, const QByteArray& text, QString* error = nullptr);

} // namespace DesktopEntryFile
