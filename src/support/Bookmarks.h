#pragma once

#include <QByteArray>
#include <QUrl>

// Storable references to local files that find the file again. The reference holds the absolute path
// and the file's device and inode. Resolving answers the path while something exists there (saving a
// document may give it a new inode), else the entry of the same folder with the same device and inode
// (the file was renamed), else nothing. A file moved to another folder is not followed. Safe on any
// thread; no state.
namespace Bookmarks {
// The reference for a local file that exists; empty, with one log line, for anything else.
QByteArray getBookmarkData(const QUrl& url);
// The file the reference stands for now; an empty URL, with one log line, when it is gone or the
// data is not a reference.
QUrl urlFromBookmark(const QByteArray& data);
} // namespace Bookmarks
