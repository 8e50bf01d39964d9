/*
 * Turns a drop into file paths for a delegate. Plain files go straight from
 * getFilesFromDraggingPasteboard to provideFilePathsToDelegate; promised contents go into a new
 * drop folder, which fileCheck polls from the shared scheduler. Each tick runs one of two phases,
 * chosen by m_waitingForItemCreation, and delivery, time-out and cancel() all end the wait through
 * invalidateTimer. A non-zero m_filePromiseCheckTimer marks a wait as running. The set of awaited
 * folders is shared by all objects, so one drop's clean-up spares another's folder.
 */
#include "PasteboardFiles.h"

#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "CollectionHelpers.h"
#include "Leftovers.h"
#include "Log.h"
#include "PasteboardFilesReceiver.h"
#include "Task.h"
#include "TasksController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace {
const QString kExporting = QStringLiteral("exporting");
const QString kChromeIssueAddress =
    QStringLiteral("https://bugs.chromium.org/p/chromium/issues/list?q=drag%20image%20file%20promise");

// One writer serves every PasteboardFiles object. While it is empty, beginWaitingForFilePromise
// writes the drop's own contents.
PasteboardFiles::FilePromiseWriter& promiseWriter()
{
    static PasteboardFiles::FilePromiseWriter writer;
    return writer;
}

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

// Takes off the last suffix with its dot: "photo.png.exporting" gives "photo.png". A path without
// a suffix comes back unchanged, so no character is cut for a dot that isn't there.
QString withoutSuffix(const QString& path)
{
    const QString suffix = suffixOf(path);
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

// The drop folders whose promise is still awaited.
QSet<QString>& awaitedFolders()
{
    static QSet<QString> folders;
    return folders;
}

// A drop folder stays while its promise is awaited or a running task was given a file from it.
bool dropFolderInUse(const QString& folder)
{
    if (awaitedFolders().contains(folder))
        return true;
    const QString prefix = folder + QLatin1Char('/');
    for (const auto& task : TasksController::sharedTasksController().tasks()) {
        const QStringList items = task->items();
        if (std::any_of(items.begin(), items.end(), [&](const QString& item) { return item.startsWith(prefix); }))
            return true;
    }
    return false;
}

void logRemovalFailure(const QString& path)
{
    Log::error(QStringLiteral("Error deleting file promise temporary directory with path (%1): %2")
                   .arg(path, QStringLiteral("it could not be removed")));
}

// Each promise gets a new folder inside the promise folder, so a later drop never takes away the
// files an earlier one handed to a task that still reads them. The earlier drops' folders that
// nothing uses any more are removed here.
QString newDropFolder(const QString& promiseFolder)
{
    const QFileInfo existing(promiseFolder);
    // A link or plain file under this name goes first: listing through a link would remove entries
    // from wherever it points.
    if ((existing.isSymLink() || (existing.exists() && !existing.isDir())) && !Leftovers::removeTree(promiseFolder))
        logRemovalFailure(promiseFolder);
    // The result is ignored because mkdir also fails when the folder is already there. If it is
    // really missing, mkdtemp fails below and a null string is returned.
    QDir().mkdir(promiseFolder);
    const QDir dir(promiseFolder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (!dropFolderInUse(path) && !Leftovers::removeTree(path))
            logRemovalFailure(path);
    }
    // mkdtemp overwrites the six X's in this buffer with the name it chose and creates the folder,
    // so the buffer must be writable and is read back afterwards.
    QByteArray pattern = QFile::encodeName(promiseFolder + QStringLiteral("/drop-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return QString();
    return QFile::decodeName(pattern);
}
} // namespace

// The constructor is private, which rules out make_shared. The object must be shared, because its
// methods call shared_from_this().
std::shared_ptr<PasteboardFiles> PasteboardFiles::create()
{
    return std::shared_ptr<PasteboardFiles>(new PasteboardFiles);
}

// The timer's call holds the object, so none is pending by the time it is destroyed.
PasteboardFiles::~PasteboardFiles() = default;

void PasteboardFiles::setFilePromiseWriter(FilePromiseWriter writer)
{
    promiseWriter() = std::move(writer);
}

QString PasteboardFiles::promiseFolderPath()
{
    // The temporary folder is shared by every user; the promise folder, which is emptied at every
    // drop, lives in a folder that only this user can reach.
    const QString privateFolder = QDir::tempPath() + QStringLiteral("/quorvane-") + QString::number(getuid());
    // Fails when the folder already exists, so the checks below judge whatever is there. Mode 0700
    // passes them; 0770 is refused for its group write bit.
    QDir().mkdir(privateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileInfo info(privateFolder);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != getuid() ||
        (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        Log::error(QStringLiteral("The private temporary folder %1 is not safe to use").arg(privateFolder));
        return QString();
    }
    return privateFolder + QStringLiteral("/filepromise");
}

// The QPointer turns null when the delegate is destroyed. The flag remembers that there was a
// QObject at all, so delegate() can tell a destroyed one from a delegate that never was a QObject.
void PasteboardFiles::setDelegate(PasteboardFilesReceiver* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

PasteboardFilesReceiver* PasteboardFiles::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

// An earlier wait is cancelled before other members change, as invalidateTimer needs the old
// m_tmpDirectory. m_types must be set before provideFilePathsToDelegate, which derives the
// copy-only flag from it. When a promise is listed, the drop's file names are not read.
void PasteboardFiles::getFilesFromDraggingPasteboard(const PasteboardData& pasteboard)
{
    const auto self = shared_from_this();
    cancel();
    m_pasteboard = pasteboard;
    m_types = pasteboard.types();
    m_dragFromChrome = std::any_of(m_types.begin(), m_types.end(),
                                   [](const QString& type) { return type.contains(QStringLiteral("chromium")); });
    if (m_types.contains(PasteboardType::FilesPromise)) {
        beginWaitingForFilePromise();
        return;
    }
    provideFilePathsToDelegate(pasteboard.filenames(), false);
}

void PasteboardFiles::cancel()
{
    const auto self = shared_from_this();
    invalidateTimer();
}

// An empty list returns without a call, so the delegate hears nothing of a drop without files. The
// local reference keeps this object alive if the delegate lets go of it during the call.
void PasteboardFiles::provideFilePathsToDelegate(const QStringList& paths, bool fromPromise)
{
    if (paths.isEmpty())
        return;
    const auto self = shared_from_this();
    const bool copyOnly = CollectionHelpers::containsObjectsIn(PasteboardType::copyOnlyTypes(), m_types);
    if (PasteboardFilesReceiver* receiver = delegate())
        receiver->pasteboardFilesArrived(paths, fromPromise, copyOnly);
}

// A failure here is only logged: no timer starts and the delegate is not called.
void PasteboardFiles::beginWaitingForFilePromise()
{
    const QString promiseFolder = promiseFolderPath();
    const QString folder = promiseFolder.isEmpty() ? QString() : newDropFolder(promiseFolder);
    if (folder.isEmpty()) {
        Log::error(QStringLiteral("Failed to create file from NSFilesPromisePboardType"));
        return;
    }
    m_tmpDirectory = folder;

    const FilePromiseWriter& writer = promiseWriter();
    const int promised = writer ? writer(m_pasteboard, folder) : m_pasteboard.writePromisedFiles(folder);
    if (promised <= 0) {
        Log::error(QStringLiteral("Failed to create file from NSFilesPromisePboardType"));
        return;
    }

    m_waitingForItemCreation = true;
    m_waitCounter = 0;
    m_expectedNumFiles = promised;
    m_missingItemLogged = false;
    m_tmpDirectoryItems.clear();
    m_filePromiseCheckTimer =
        Scheduler::shared().callEvery(FileCheckInterval, [self = shared_from_this()] { self->fileCheck(); });
    // Undone in invalidateTimer. While listed, the folder survives the clean-up that newDropFolder
    // does for another drop.
    awaitedFolders().insert(m_tmpDirectory);
}

void PasteboardFiles::fileCheck()
{
    if (!isWaiting())
        return;
    if (m_waitingForItemCreation)
        waitForItemCreation();
    else
        waitForItemAttributes();
    // Delivered on this very tick: that is no time-out.
    if (!isWaiting())
        return;

    // The counter is compared before it is raised: with a limit of 100, the tick that finds 100
    // still passes and leaves 101, and the next one times out.
    const qint64 limit = m_dragFromChrome ? ChromeMaxWaitTries : MaxWaitTries;
    if (m_waitCounter <= limit) {
        ++m_waitCounter;
        return;
    }
    timedOut();
}

// The wait ends before the delegate is told, so isWaiting() is already false in its callback. The
// local reference is needed because the timer's own reference goes with the timer.
void PasteboardFiles::timedOut()
{
    const auto self = shared_from_this();
    Log::error(QStringLiteral("ERROR: File promise MAX_WAIT_TRIES exceeded."));
    invalidateTimer();
    if (PasteboardFilesReceiver* receiver = delegate())
        receiver->failedToRetrievePasteboardFiles();
    if (m_dragFromChrome) {
        ActionLibraryHooks::shared().activate();
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("Drag failed due to Chrome bug");
        alert.text = QStringLiteral("There is a known issue with Chrome 69+ where dragging images from Chrome "
                                    "fails.\n\nWe have filed this bug with the Chromium project and you can help "
                                    "draw attention to this issue by starring it at the below link:\n\n") +
                     kChromeIssueAddress;
        alert.buttons = {QStringLiteral("OK")};
        alert.run();
        m_dragFromChrome = false;
    }
}

void PasteboardFiles::waitForItemCreation()
{
    const QDir folder(m_tmpDirectory);
    // A missing folder doesn't end the wait; later ticks look again until the counter runs out.
    if (!folder.exists()) {
        m_tmpDirectoryItems.clear();
        Log::error(QStringLiteral("ERROR: Failed to get contents of file promise temporary directory at %1\n%2")
                       .arg(m_tmpDirectory, QStringLiteral("The folder does not exist.")));
        return;
    }
    m_tmpDirectoryItems =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // The names found now are the ones the next phase checks; the folder is not listed again.
    // Hidden and half-written items count too. The counter restarts to give the second phase its
    // own time limit.
    if (m_tmpDirectoryItems.size() >= m_expectedNumFiles) {
        m_waitCounter = 0;
        m_waitingForItemCreation = false;
    }
}

void PasteboardFiles::waitForItemAttributes()
{
    QStringList ready;
    bool renamedItemSeen = false;
    for (const QString& name : std::as_const(m_tmpDirectoryItems)) {
        QString path = m_tmpDirectory + QLatin1Char('/') + name;
        // Sources write under a temporary name and rename the file when it is complete.
        if (suffixOf(path) == kExporting) {
            path = withoutSuffix(path);
            renamedItemSeen = true;
        }
        // Covers a marker followed by one more suffix: "photo.png.exporting.sb-1" loses both and
        // becomes "photo.png".
        if (!suffixOf(path).isEmpty() && suffixOf(withoutSuffix(path)) == kExporting) {
            path = withoutSuffix(withoutSuffix(path));
            renamedItemSeen = true;
        }
        if (suffixOf(path).startsWith(QStringLiteral("sb-"))) {
            path = withoutSuffix(path);
            renamedItemSeen = true;
        }

        const QFileInfo info(path);
        if (!info.exists()) {
            // Once per wait: the item is looked for on every tick.
            if (!renamedItemSeen && !m_missingItemLogged) {
                m_missingItemLogged = true;
                Log::error(QStringLiteral(
                               "Failed to get attributes of item in file promise temporary directory at path: %1\n%2")
                               .arg(path, QStringLiteral("No such file or folder.")));
            }
            continue;
        }
        // Zero bytes counts as not yet written, so a promised file that stays empty is never ready
        // and the wait times out.
        if (info.size() != 0)
            ready << path;
    }
    // Delivery is all or nothing: with three items and two ready, the wait goes on. The timer is
    // dropped first, so fileCheck sees that the wait is over.
    if (ready.size() >= m_tmpDirectoryItems.size()) {
        invalidateTimer();
        provideFilePathsToDelegate(ready, true);
    }
}

void PasteboardFiles::invalidateTimer()
{
    // Cleared first: dropping the timer's call may drop the last reference to this object.
    const Scheduler::CallId timer = std::exchange(m_filePromiseCheckTimer, 0);
    // A second call finds 0 here and does nothing.
    if (timer != 0) {
        awaitedFolders().remove(m_tmpDirectory);
        Scheduler::shared().cancel(timer);
    }
}
