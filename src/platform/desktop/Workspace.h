#pragma once

#include <QList>
#include <QUrl>

// What the desktop does with files: open them in their default application and show them selected in
// the file manager. Main thread only.
namespace Workspace {
// Opens the address with the desktop's default handler; answers whether it was handed over.
bool openURL(const QUrl& url);
// Shows the local files selected in one file-manager window, through the session bus's
// org.freedesktop.FileManager1.ShowItems; where no file manager offers that (or it fails), opens the
// folder of the first file instead. Answers at once; the file manager answers later.
void revealFiles(const QList<QUrl>& urls);
} // namespace Workspace
