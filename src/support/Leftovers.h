#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// The one maker of the folders the program keeps for the length of one job (a download, an unpacked
// archive, a copy on its way into the actions folder). Each one carries a mark file written inside it
// when it is made, naming the process that made it: its id and its start time. A later start removes
// only folders that carry that mark, are this user's own and whose maker is gone; a name, however
// alike, never makes a folder the program's.
namespace Leftovers {

// "<process id>-<start time>" of this process.
QString ownerMark();
// True unless a process with the mark's id runs and started at the mark's time.
bool ownerIsGone(QStringView mark);

// Names begin with these, so that a person sees whose folders they are; the mark alone decides.
inline const QString TemporaryFolderPrefix = QStringLiteral("Quorvane-");
inline const QString StagingFolderPrefix = QStringLiteral(".installing-");
// The mark file inside each folder made here.
inline const QString MarkFileName = QStringLiteral(".quorvane-folder");

// Makes a new folder "<prefix><owner mark>-<UUID>" in `parent`, for this user only, with the mark inside.
// A null string, with the reason in `error`, when it could not be made.
QString makeFolder(const QString& parent, const QString& prefix, QString* error = nullptr);

// The one remover of the program's folders: removes the file, link or folder at `path` with all it holds,
// names that are not valid text included. Folders are walked through descriptors, so a link is removed
// itself and never followed, even one put in place of a folder while it is being emptied. True when
// nothing is left at `path`; errno then tells why not.
bool removeTree(const QByteArray& nativePath);
bool removeTree(const QString& path);

// Removes the program's folders of a process that is gone: in the temporary folder and in the user
// actions folder. Answers the paths removed.
QStringList removeLeftovers();

} // namespace Leftovers
