#pragma once

#include <QStringList>

// What receives the files of a drop from PasteboardFiles: the grid's drop handling and the Stash Line.
class PasteboardFilesReceiver {
public:
    virtual ~PasteboardFilesReceiver() = default;

    // fromPromise: the paths are promised files in the promise folder, which the next promised drop
    // empties; keep what is needed elsewhere. copyOnlyTypes: the drag's items may only be copied.
    virtual void pasteboardFilesArrived(const QStringList& paths, bool fromPromise, bool copyOnlyTypes) = 0;
    // The wait for promised files timed out; nothing will arrive.
    virtual void failedToRetrievePasteboardFiles() {}
};
