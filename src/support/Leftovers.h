#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Folders the program makes for the length of one job (a download, an unpacked archive, a copy on its
// way into the actions folder) carry the mark of the process that made them: its id and its start
// time. A later start can so tell what a killed program left behind from what a running one still
// uses, even when the id has been given to another process since.
namespace Leftovers {

// "<process id>-<start time>" of this process.
QString ownerMark();
// True unless a process with the mark's id runs and started at the mark's time.
bool ownerIsGone(QStringView mark);

// Names begin with these, followed by the owner's mark and "-".
inline const QString TemporaryFolderPrefix = QStringLiteral("Quorvane-");
inline const QString StagingFolderPrefix = QStringLiteral(".installing-");

// Removes the program's folders of a process that is gone: in the temporary folder and in the user
// actions folder. Answers the paths removed.
QStringList removeLeftovers();

} // namespace Leftovers
