#pragma once

#include "PasteboardData.h"
#include "Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PasteboardFilesReceiver;

// Reads the file paths of a drop for a delegate. Plain files are handed over at once. Promised
// contents (files the drag carries without a local file) are written into a new folder of their own
// inside the promise folder (earlier drops' folders go unless a wait or a running task still uses
// them), and that folder is polled on a fast timer: first
// until the expected number of items exist, then until each has content. Only then do their paths
// go to the delegate. While it waits, the timer keeps the object alive, so the caller need not.
class PasteboardFiles : public std::enable_shared_from_this<PasteboardFiles> {
public:
    // A tick of the polling timer, in seconds.
    static constexpr double FileCheckInterval = 0.001;
    // Each phase of a wait lasts until the counter exceeds this (10001 ticks, about ten seconds).
    static constexpr qint64 MaxWaitTries = 10000;
    // Drags from the Chrome browser give up sooner.
    static constexpr qint64 ChromeMaxWaitTries = 100;

    // Writes the promised files of `pasteboard` into `folder`, as the drag's source would, and answers
    // how many it promised (0: the promise is not accepted). The files may appear later.
    using FilePromiseWriter = std::function<int(const PasteboardData& pasteboard, const QString& folder)>;

    static std::shared_ptr<PasteboardFiles> create();
    ~PasteboardFiles();

    // Tests stand in for the drag's source; an empty function restores writing the drop's contents.
    static void setFilePromiseWriter(FilePromiseWriter writer);
    // "filepromise" in the user's own folder of the temporary folder, which holds one folder per
    // promised drop; a null string when that private folder can't be made safely.
    static QString promiseFolderPath();

    // Not owned. A delegate that is a QObject and is destroyed first is not called.
    void setDelegate(PasteboardFilesReceiver* delegate);
    // Starts reading; for plain files the delegate is called before this returns.
    void getFilesFromDraggingPasteboard(const PasteboardData& pasteboard);
    // Stops a promise wait in progress; nothing is delivered.
    void cancel();
    bool isWaiting() const { return m_filePromiseCheckTimer != 0; }

    void provideFilePathsToDelegate(const QStringList& paths, bool fromPromise);
    void beginWaitingForFilePromise();
    // The timer's action.
    void fileCheck();
    void waitForItemCreation();
    void waitForItemAttributes();

    QString tmpDirectory() const { return m_tmpDirectory; }
    qint64 waitCounter() const { return m_waitCounter; }
    qint64 expectedNumFiles() const { return m_expectedNumFiles; }
    bool waitingForItemCreation() const { return m_waitingForItemCreation; }
    QStringList tmpDirectoryItems() const { return m_tmpDirectoryItems; }
    QStringList types() const { return m_types; }
    bool dragFromChrome() const { return m_dragFromChrome; }

private:
    PasteboardFiles() = default;
    PasteboardFilesReceiver* delegate() const;
    void invalidateTimer();
    void timedOut();

    PasteboardFilesReceiver* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QString m_tmpDirectory;
    PasteboardData m_pasteboard;
    Scheduler::CallId m_filePromiseCheckTimer = 0;
    qint64 m_waitCounter = 0;
    qint64 m_expectedNumFiles = 0;
    bool m_waitingForItemCreation = false;
    bool m_missingItemLogged = false;
    QStringList m_tmpDirectoryItems;
    QStringList m_types;
    bool m_dragFromChrome = false;
};
