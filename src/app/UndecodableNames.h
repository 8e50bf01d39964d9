#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File names are bytes; the program's paths are text. A path whose bytes are not valid in the
// system's encoding (a name from an old archive, say) would lose those bytes on the way through text,
// so it travels as a "file:" address with every byte escaped, and is opened through a copy under a
// name that reads as text.
namespace UndecodableNames {

// True when the bytes come back unchanged from the text the program would make of them.
bool survivesText(const QByteArray& path);

// A command-line argument as text: unchanged when it survives, else the absolute path (made against
// `workingDirectory`, itself bytes) as an escaped "file:" address.
QString argumentText(const QByteArray& argument, const QByteArray& workingDirectory);

// The escaped address of an absolute path.
QString addressOf(const QByteArray& absolutePath);
// The path bytes of an address `addressOf` made, when it names one that does not survive text.
std::optional<QByteArray> pathOfAddress(const QString& text);

// The readable name the user sees for such a path (undecodable bytes shown as replacement marks).
QString displayPath(const QByteArray& path);

// Copies the file or folder at `path` into a private folder under its readable name and answers the
// copy's path; a null string and `error` when it can't. Links inside a folder are copied as links.
QString readableCopy(const QByteArray& path, QString* error);

// The folder the copies live in, in the program's cache folder; removed at launch.
QString copiesDirectory();
void removeCopies();

} // namespace UndecodableNames
