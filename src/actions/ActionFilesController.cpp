/*
 * Installs scripts, bundle folders and zipped bundles into the user's actions folder, one at a
 * time. A batch hands each path to addActionBundleOrScriptWithPath; archives are unpacked on a
 * thread first, and then finishInstallingBundleOrScript validates the action and moves or copies
 * it, with large copies on a second thread. Both threads report back through queued calls, so the
 * install's state changes on the main thread. An install ends in completeInstall or
 * abortActionInstall, which free the installer and go on to the next path or waiting batch.
 */
#include "ActionFilesController.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "CompareVersion.h"
#include "DirectoryLocations.h"
#include "InstallerHooks.h"
#include "Leftovers.h"

#include "Alert.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "VisibleNames.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the first try, so a copy is repeated at most twice.
constexpr int CopyAttempts = 3;
constexpr qint64 DefaultMaximumUnpackedMegabytes = 512;

// Reads errno, so it has to be called before anything else, logging included, can overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Absolute, without "." and ".." parts or a trailing "/", links left as they are.
QString normalisedPath(const QString& path)
{
    // Dropping the trailing slash matters for the callers: "Tool.qvbundle/" has an empty file name
    // and no suffix, "Tool.qvbundle" has both.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Describes a link itself rather than its target. On false, `st` is not filled in and must not be
// read.
bool lstatPath(const QString& path, struct stat& st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// True for a dangling link too, unlike QFileInfo::exists(), so a stale link in the target's place
// is found and removed.
bool itemExists(const QString& path)
{
    struct stat st;
    return lstatPath(path, st);
}

// Compares device and inode instead of text, so two spellings of one place, for instance through a
// linked folder, count as the same item.
bool isSameItem(const QString& a, const QString& b)
{
    struct stat sa;
    struct stat sb;
    return lstatPath(a, sa) && lstatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The added slash keeps siblings apart: "/a/bc" is not inside "/a/b". A folder is not inside
// itself, and an empty path is inside nothing.
bool isInside(const QString& path, const QString& folder)
{
    return !path.isEmpty() && !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// Removes a file, a link (never what it points to) or a folder with its contents.
bool removeItem(const QString& path, QString& error)
{
    // Cleared first, so that an error left by an earlier call is not reported as the reason. If
    // the removal fails without setting errno, the general text is used.
    errno = 0;
    const bool removed = Leftovers::removeTree(path);
    if (!removed)
        error = errno ? systemError() : QStringLiteral("The item could not be removed.");
    return removed;
}

bool setTimes(int fd, const struct stat& st)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(fd, times) == 0;
}

// A copy's way to stop early and to report the bytes it has written.
struct CopyControl {
    // Null for a copy that can't be cancelled, such as the one made on the main thread; stopped()
    // is then false throughout.
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(quint64)> progressed;
    // Bytes written in the current attempt, added up over all files of the item, which is what the
    // percentage is worked out from.
    quint64 copied = 0;

    bool stopped() const { return cancelled && cancelled->load(); }
};

const QString CopyCancelled = QStringLiteral("The copy was cancelled.");

bool copyFile(const QByteArray& source, const QByteArray& target, const struct stat& st, QString& error,
              CopyControl& control)
{
    const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = systemError();
        return false;
    }
    // O_EXCL refuses a target that already exists, so nothing is overwritten; this is why a retry
    // must first remove what the last attempt left. The file is readable by its owner alone until
    // the copy is complete.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = systemError();
        ::close(in);
        return false;
    }
    bool ok = true;
    bool cancelled = false;
    char buffer[64 * 1024];
    for (;;) {
        // Tested before each block of 64 KiB, so a cancel takes effect in the middle of a large
        // file too.
        if (control.stopped()) {
            cancelled = true;
            ok = false;
            break;
        }
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // A write may take only part of the block: with 65536 bytes read and 40000 written, the
        // next round writes the remaining 25536. An interrupted write is repeated.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                ok = false;
            else if (w > 0)
                done += w;
        }
        if (!ok)
            break;
        control.copied += quint64(n);
        if (control.progressed)
            control.progressed(control.copied);
    }
    // Mode and times come last, because writing would change the modification time again. The mask
    // keeps the read, write and execute bits and drops set-user-ID, set-group-ID and sticky.
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && setTimes(out, st);
    if (cancelled)
        error = CopyCancelled;
    else if (!ok)
        error = systemError();
    ::close(in);
    // Some file systems report a failed write only on close, so the copy counts as good only after
    // this has succeeded. An earlier error is kept.
    if (::close(out) != 0 && ok) {
        error = systemError();
        ok = false;
    }
    return ok;
}

// Copies a file, a folder with its contents, or a link as a link. Pipes, sockets and devices
// inside a bundle are left out: reading one could block for ever.
bool copyItem(const QString& source, const QString& target, QString& error, CopyControl& control)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0) {
        error = systemError();
        return false;
    }
    if (control.stopped()) {
        error = CopyCancelled;
        return false;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st, error, control);
    if (S_ISLNK(st.st_mode)) {
        // One byte longer than the link's stated length. A link of 10 bytes gets a buffer of 11:
        // reading 10 is normal, while a full 11 means that it grew after lstat and may be cut off.
        QByteArray link(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n >= link.size() || ::symlink(link.left(n).constData(), to.constData()) != 0) {
            error = n >= link.size() ? QStringLiteral("A link changed while it was copied.") : systemError();
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return true;
    // Created with full owner rights, so that entries can be added even when the source folder is
    // read-only. The real mode follows after the contents.
    if (::mkdir(to.constData(), 0700) != 0) {
        error = systemError();
        return false;
    }
    const QStringList entries =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (!copyItem(source + QLatin1Char('/') + entry, target + QLatin1Char('/') + entry, error, control))
            return false;
    }
    // Done after the entries, since each one created in the folder changes its modification time.
    // Working through a descriptor opened with O_NOFOLLOW keeps a link from being followed here.
    const int dir = ::open(to.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = dir >= 0 && ::fchmod(dir, st.st_mode & 0777) == 0 && setTimes(dir, st);
    if (!ok)
        error = systemError();
    if (dir >= 0)
        ::close(dir);
    return ok;
}

// The bytes the files below `path` hold; links count as nothing.
quint64 itemSize(const QString& path)
{
    struct stat st;
    if (!lstatPath(path, st))
        return 0;
    if (S_ISREG(st.st_mode))
        return quint64(st.st_size);
    if (!S_ISDIR(st.st_mode))
        return 0;
    // Adds up file lengths the way copyItem walks the tree, so the sum is comparable with the
    // bytes that CopyControl counts.
    quint64 total = 0;
    for (const QString& entry :
         QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        total += itemSize(path + QLatin1Char('/') + entry);
    return total;
}

// Copies, trying again after removing what a failed attempt left; the last error when all fail.
// A cancelled copy is not tried again.
bool copyWithRetries(const QString& source, const QString& target, QString& error, CopyControl& control)
{
    for (int attempt = 0; attempt < CopyAttempts && !control.stopped(); ++attempt) {
        QString removeError;
        // Each attempt starts from nothing, so the count does too; otherwise a second attempt
        // would begin with the bytes of the first and its percentage would run ahead.
        control.copied = 0;
        if (attempt > 0 && !removeItem(target, removeError))
            error = removeError;
        else if (copyItem(source, target, error, control))
            return true;
    }
    if (control.stopped())
        error = CopyCancelled;
    // The half copy is removed after the last failure or a cancel. A failure of this clean-up is
    // ignored, so the caller still gets the error of the copy itself.
    QString ignored;
    removeItem(target, ignored);
    return false;
}

bool copyWithRetries(const QString& source, const QString& target, QString& error)
{
    CopyControl control;
    return copyWithRetries(source, target, error, control);
}

// Copies `source` to `target` for the background thread: refused when the actions folder lacks the
// room; copied beside the target under a hidden name and put in place by a rename once complete, so
// that the folder never shows a half-copied action and an installed one of the same name stays until
// then.
ActionFilesController::CopyResult copyIntoPlace(const QString& source, const QString& target,
                                                const std::atomic<bool>* cancelled,
                                                const std::function<void(int percent)>& progressed)
{
    using Outcome = ActionFilesController::CopyResult::Outcome;
    ActionFilesController::CopyResult result;
    const quint64 size = itemSize(source);
    const QString folder = QFileInfo(target).absolutePath();
    const QStorageInfo storage(folder);
    // Checked before anything is written. If the storage can't be queried, the copy goes ahead and
    // reports a full disk as an ordinary failure.
    if (storage.isValid() && quint64(storage.bytesAvailable()) < size) {
        result.outcome = Outcome::NoRoom;
        result.needed = size;
        result.available = quint64(storage.bytesAvailable());
        return result;
    }
    // Marked with this process, so that a later start can remove the half copy of a killed one.
    const QString staging = Leftovers::makeFolder(folder, Leftovers::StagingFolderPrefix, &result.error);
    if (staging.isNull()) {
        result.outcome = Outcome::Failed;
        return result;
    }
    // Runs on every return below. After a successful rename only the empty staging folder is left
    // for it to remove.
    const auto removeStaging = qScopeGuard([&staging] { Leftovers::removeTree(staging); });
    const QString copy = staging + QLatin1Char('/') + QFileInfo(target).fileName();
    // Starts at -1 so that 0 percent is reported as well. Afterwards a call is made only when the
    // whole number changes, which spares the main thread one queued call per block.
    int reported = -1;
    CopyControl control;
    control.cancelled = cancelled;
    control.progressed = [&](quint64 copied) {
        // With 50 of 200 bytes copied this is 50 * 100 / 200 = 25. The cap covers a source that
        // grows during the copy, and a size of 0 counts as finished instead of being divided by.
        const int percent = size > 0 ? int(std::min<quint64>(100, copied * 100 / size)) : 100;
        if (percent != reported && progressed)
            progressed(reported = percent);
    };
    if (!copyWithRetries(source, copy, result.error, control)) {
        result.outcome = control.stopped() ? Outcome::Cancelled : Outcome::Failed;
        return result;
    }
    QString removeError;
    // An installed bundle is a folder with contents, which rename can't replace, so it is taken
    // away first. By now the new copy is complete, so a failed or cancelled copy never gets this
    // far.
    if (itemExists(target) && !removeItem(target, removeError)) {
        result.outcome = Outcome::Failed;
        result.error = removeError;
        return result;
    }
    // The staging folder lies in the same folder as the target, so this is a rename within one
    // folder tree and moves no data.
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) != 0) {
        result.outcome = Outcome::Failed;
        result.error = systemError();
        return result;
    }
    result.outcome = Outcome::Copied;
    return result;
}

// The metadata rewrite of one text: `header` in place of the lines up to the header's end.
QString rewrittenText(const QString& header, const QString& text, bool disableComments, bool python)
{
    // Line numbers here and below count from 0 in the old text, with the lines left out of the
    // result counted too.
    const int droppedBlankLine = python ? 35 : 33;
    QString output = header;
    bool headerStarted = false;
    bool headerEnded = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString& line = lines.at(number);
        qsizetype begin = 0;
        qsizetype end = line.size();
        while (begin < end && (line.at(begin) == QLatin1Char(' ') || line.at(begin) == QLatin1Char('\t')))
            ++begin;
        while (end > begin && (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t')))
            --end;
        const QStringView trimmed = QStringView(line).sliced(begin, end - begin);

        // The old header ends at the first blank line with index 6 or more, once a line beginning
        // with "# " has been seen. A blank line at index 3 therefore does not end it. Everything
        // before that line is dropped in favour of `header`, while the blank line itself is
        // handled as the first line of the body.
        if (number >= 6 && headerStarted && trimmed.isEmpty())
            headerEnded = true;
        if (!headerEnded && line.startsWith(QLatin1String("# ")))
            headerStarted = true;
        if (!headerEnded)
            continue;
        if (disableComments) {
            // Only a hash followed by a blank counts as a comment, indented or not; "#!" and
            // "#word" lines are kept.
            if (trimmed.startsWith(QLatin1String("# ")))
                continue;
            if (trimmed.isEmpty() && ((number >= 16 && number <= 22) || number == droppedBlankLine))
                continue;
        }
        // Splitting "a\nb\n" gives "a", "b" and an empty last part, so this loop writes one
        // newline more than the text had. Cutting the last character afterwards restores the
        // original ending.
        output += line;
        output += QLatin1Char('\n');
    }
    // The last character, and never half of a character outside the basic plane.
    if (output.size() >= 2 && output.back().isLowSurrogate() && output.at(output.size() - 2).isHighSurrogate())
        output.chop(2);
    else
        output.chop(1);
    return output;
}

const QString UnzipCompletedStep = QStringLiteral("ActionFilesController::unzipCompleted");
const QString RemoveUnzipDirectoryFailure =
    QStringLiteral("%1: Error removing temporary unzip destination directory %2: %3");

} // namespace

ActionFilesController& ActionFilesController::sharedActionFilesController()
{
    // Allocated and not deleted, so the destructor does not run for this shared instance when the
    // program ends.
    static auto* controller = new ActionFilesController;
    return *controller;
}

ActionFilesController::ActionFilesController(QObject* parent) : QObject(parent) {}

ActionFilesController::~ActionFilesController()
{
    // Raised before the joins, so that a running extraction or copy can stop early instead of
    // being waited for to its end. Calls the threads have already queued for this object are
    // discarded by Qt with it.
    if (m_backgroundCancelled)
        m_backgroundCancelled->store(true);
    joinUnzipThread();
    joinCopyThread();
    if (!m_unzipDirectory.isEmpty())
        Leftovers::removeTree(m_unzipDirectory);
}

QString ActionFilesController::programVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(QV_VERSION) : version;
}

// Makes an action's name usable as one path component: "a/b" becomes "a-b" and "../x" becomes
// "-x". Leading dots go because processPath skips hidden names, so such an action could not be
// found again. A name of dots alone gives an empty result, which callers must check for.
QString ActionFilesController::safeFileName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        const bool unsafe =
            c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull() || c.category() == QChar::Other_Control;
        result += unsafe ? QLatin1Char('-') : c;
    }
    qsizetype dots = 0;
    while (dots < result.size() && result.at(dots) == QLatin1Char('.'))
        ++dots;
    return result.sliced(dots);
}

void ActionFilesController::addActionBundlesOrScripts(const QStringList& paths)
{
    QStringList kept;
    for (const QString& path : paths) {
        const QFileInfo info(normalisedPath(path));
        const QString extension = info.suffix().toLower();
        // A script must not be a folder, while a bundle may be either a folder or an archive file.
        // Other paths are dropped without a message.
        if ((extension == QLatin1String("quorvane") && !info.isDir()) || extension == QLatin1String("qvbundle"))
            kept << path;
    }
    // The waiting list is tested as well because the next batch starts one event loop turn after
    // the last one ends; files arriving in that gap must queue behind it to keep their order.
    if (m_isAlreadyInstallingAction || m_batchUnderWay || !m_waitingBatches.isEmpty()) {
        // One install at a time: the files handed over meanwhile are installed once the running work ends.
        if (!kept.isEmpty()) {
            Log::info(QStringLiteral("%1 files wait for the install under way").arg(kept.size()));
            m_waitingBatches << kept;
        }
        return;
    }
    startBatch(kept);
}

// Clears the counters of the previous batch. An empty list is fine: processNextPath then shows no
// alert and frees the installer at once.
void ActionFilesController::startBatch(const QStringList& paths)
{
    m_batchUnderWay = true;
    m_numActionFilesAdded = 0;
    m_currentPathIndex = 0;
    m_paths = paths;
    processNextPath();
}

// `batchEnded` is false when a single install ends, which leaves m_batchUnderWay as it is. The
// m_waitingScheduled flag keeps a second call from queuing a second start.
void ActionFilesController::installerFree(bool batchEnded)
{
    if (batchEnded)
        m_batchUnderWay = false;
    if (m_waitingBatches.isEmpty() || m_waitingScheduled)
        return;
    // On the next turn of the event loop: the caller that ended the work (an alert's answer, a single
    // install's caller) is done with the installer first.
    m_waitingScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_waitingScheduled = false;
            // Another install may have begun since this was queued. Nothing is lost by leaving,
            // because the end of that install calls installerFree again.
            if (m_isAlreadyInstallingAction || m_batchUnderWay || m_waitingBatches.isEmpty())
                return;
            startBatch(m_waitingBatches.takeFirst());
        },
        Qt::QueuedConnection);
}

void ActionFilesController::processNextPath()
{
    // One step at a time: each install's end comes back here for the next path.
    if (m_currentPathIndex < m_paths.size()) {
        const QString path = m_paths.at(m_currentPathIndex);
        // Advanced before the install starts: a plain script can finish within the call and come
        // back to processNextPath, which must then find the next path.
        ++m_currentPathIndex;
        addActionBundleOrScriptWithPath(path, false);
        return;
    }
    // Counts successes only. Of three paths with one refused, the count is 2 and the shared alert
    // appears; with none installed there is no closing alert, as each refusal has shown its own.
    if (m_numActionFilesAdded >= 2) {
        ActionLibraryHooks::shared().activate();
        Alert alert;
        alert.style = Alert::Style::Informational;
        alert.title = QStringLiteral("New Actions Installed");
        alert.text = QStringLiteral("%1 new actions were installed successfully.\n\n"
                                    "You can add these actions to the grid from the add action menu.")
                         .arg(m_numActionFilesAdded);
        alert.buttons = {QStringLiteral("OK")};
        alert.run();
    } else if (m_numActionFilesAdded == 1) {
        showSingleActionInstallSucccessAlert();
    }
    // Comes after the alert, so a waiting batch does not start while the summary is still on
    // screen.
    installerFree(true);
}

// Expects completeInstall to have run, since that sets the message and the action offered for the
// grid.
void ActionFilesController::showSingleActionInstallSucccessAlert()
{
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.title = QStringLiteral("Quorvane Action Installed");
    alert.text = m_lastInstalledMessage;
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Add to Grid")};
    // Another install may end while the alert waits; the answer is about this one.
    const ActionFilePtr installed = m_lastInstalledActionFile;
    if (alert.run() == Alert::SecondButton)
        InstallerHooks::shared().callAddAction(installed);
}

// Returns at once without a message when an install is under way. For archives and bundle folders
// it returns before the work is done, and the outcome arrives through installEnded. A null
// `newName` keeps the file's own name, and a null `rewriteMetaData` leaves the script's header
// alone.
void ActionFilesController::addActionBundleOrScriptWithPath(const QString& path, bool singleInstall,
                                                            const QString& rewriteMetaData, const QString& newName)
{
    if (m_isAlreadyInstallingAction)
        return;
    m_installCancelled = false;
    m_isAlreadyInstallingAction = true;
    // Kept apart from m_singleInstall, which may be set during the install to stop a batch; this
    // one still tells at the end whether a batch has to be closed.
    m_installInBatch = !singleInstall;
    // Off until completeInstall or abortActionInstall turns it back on, because the grid is
    // rebuilt while the install is only half finished.
    ActionFileParser::sharedActionFileParser().setSkipDuplicatesCheck(true);
    m_singleInstall = singleInstall;
    m_rewrittenMetaData = rewriteMetaData;
    m_rewrittenName = newName;

    const QString source = normalisedPath(path);
    m_installSource = source;
    const QFileInfo info(source);
    const QString baseName = safeFileName(newName.isNull() ? info.completeBaseName() : newName);
    const QString extension = info.suffix().toLower();
    // A first choice for scripts and bundle folders. For an archive the place is worked out again
    // from the action's own name once it is unpacked. Empty means that no usable name was left,
    // which is refused later.
    m_actionCopyToPath = baseName.isEmpty() ? QString()
                                            : DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + baseName +
                                                  QLatin1Char('.') + extension;

    if (extension == QLatin1String("qvbundle") && !info.isDir()) {
        m_isZippedBundle = true;
        m_archiveName = info.completeBaseName();
        m_unzipProgress = DownloadProgressWindow::create();
        m_unzipProgress->setDelegate(this);
        m_unzipProgress->setIndeterminate(false);
        m_unzipProgress->setLabelText(QStringLiteral("Installing %1...").arg(m_archiveName));
        m_unzipProgress->showProgressWindow();
        unzipPath(source);
        return;
    }
    m_isZippedBundle = false;
    finishInstallingBundleOrScript(source);
}

// Only raises flags and returns. The running thread notices its flag and reports back, and the
// clean-up happens in unzipCompleted or copyCompleted.
void ActionFilesController::cancel()
{
    m_installCancelled = true;
    if (m_backgroundCancelled)
        m_backgroundCancelled->store(true);
}

void ActionFilesController::unzipPath(const QString& path)
{
    joinUnzipThread();
    // A new flag for each thread, shared with it by pointer, so a cancel meant for an earlier
    // install can't stop this one.
    m_backgroundCancelled = std::make_shared<std::atomic<bool>>(false);
    m_unzipDirectory = DirectoryLocations::uniqueTemporaryDirectory();
    const QString destination = m_unzipDirectory;
    const quint64 limit = maximumUnpackedSize();
    m_unzipThread = std::thread([this, path, destination, limit, cancelled = m_backgroundCancelled] {
        ZipExtractor::Result result;
        // Even this failure is sent through the queued call, so unzipCompleted is the single place
        // where an unpacking ends.
        if (destination.isEmpty()) {
            result.error = QStringLiteral("No temporary folder could be made to unpack it in.");
        } else {
            const auto progress = [this](quint64 position, quint64 size) {
                QMetaObject::invokeMethod(
                    this, [this, position, size] { unzipProgressed(position, size); }, Qt::QueuedConnection);
            };
            result = ZipExtractor::extract(path, destination, progress, cancelled.get(), limit);
        }
        // Queued, never waited for: the main thread picks it up on its next turn.
        QMetaObject::invokeMethod(
            this, [this, result] { unzipCompleted(result); }, Qt::QueuedConnection);
    });
}

quint64 ActionFilesController::maximumUnpackedSize()
{
    const qint64 megabytes = UserDefaults::standard().integerForKey(QStringLiteral("MaximumUnpackedSize"));
    // A missing, zero or negative setting falls back to 512, which gives 512 * 1024 * 1024 =
    // 536870912 bytes.
    return quint64(megabytes > 0 ? megabytes : DefaultMaximumUnpackedMegabytes) * 1024 * 1024;
}

// Needed before m_unzipThread is assigned or destroyed: doing either to a std::thread that is
// still joinable ends the program.
void ActionFilesController::joinUnzipThread()
{
    if (m_unzipThread.joinable())
        m_unzipThread.join();
}

void ActionFilesController::unzipProgressed(quint64 position, quint64 size)
{
    // A queued report can arrive after the window has been closed, and an archive of size 0 would
    // mean a division by zero. Otherwise position 25 of 200 shows as 12.5.
    if (!m_unzipProgress || size == 0)
        return;
    m_unzipProgress->setIndeterminate(false);
    m_unzipProgress->setValue(double(position) / double(size) * 100.0);
}

void ActionFilesController::unzipCompleted(const ZipExtractor::Result& result)
{
    // This call was the last thing the thread queued, so the wait is short.
    joinUnzipThread();
    if (m_installCancelled) {
        removeUnzipDirectory(UnzipCompletedStep, RemoveUnzipDirectoryFailure);
        // Makes abortActionInstall stop here rather than take the next path, so cancelling ends
        // the whole batch. Installs that ran to their end before this one stay.
        m_singleInstall = true;
        abortActionInstall();
        return;
    }

    QString error = result.error;
    QString bundle;
    if (result.outcome == ZipExtractor::Outcome::Extracted) {
        // The bundle folder; what archivers add beside it (hidden files, "__MACOSX") is not it.
        const QDir folder(m_unzipDirectory);
        // Sorted by name, so an archive with several bundles gives the same choice each time: the
        // first one by name.
        QStringList names =
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        names.removeIf(
            [](const QString& name) { return name.startsWith(QLatin1Char('.')) || name == QLatin1String("__MACOSX"); });
        for (const QString& name : std::as_const(names)) {
            const QFileInfo info(folder.filePath(name));
            if (info.isDir() && info.suffix().toLower() == QLatin1String("qvbundle")) {
                bundle = info.filePath();
                break;
            }
        }
        // Without a bundle folder the first remaining entry is tried. An archive holding just
        // "tool.quorvane" is installed as that script, and anything unsuitable is refused by the
        // checks that follow.
        if (bundle.isEmpty() && !names.isEmpty())
            bundle = folder.filePath(names.first());
        if (bundle.isEmpty())
            error = folder.exists() ? QStringLiteral("The archive holds nothing to install.")
                                    : QStringLiteral("The folder could not be listed.");
    }
    if (bundle.isEmpty()) {
        Log::error(QStringLiteral("%1: Error getting contents of unzip destination directory %2: %3")
                       .arg(UnzipCompletedStep, m_unzipDirectory, error));
        m_singleInstall = true;
        refuseInstall(m_archiveName, QStringLiteral("The archive could not be unpacked.\n\n%1").arg(error));
        return;
    }
    finishInstallingBundleOrScript(bundle);
}

// True stops the install whichever button is pressed, also when the user goes to the Updates tab.
// A header without a minimum version sets no condition.
bool ActionFilesController::requiresNewerVersion(const ActionFile& actionFile) const
{
    const QString& minimum = actionFile.minQuorvaneVersion();
    const QString version = programVersion();
    if (minimum.isNull() || CompareVersion::compareVersion(minimum, version) != -1)
        return false;
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("%1 action requires a newer version of Quorvane")
                      .arg(VisibleNames::oneLine(actionFile.actionName()));
    alert.text = QStringLiteral("This action requires a minimum of Quorvane version %1. You currently have version "
                                "%2.\n\n%3")
                     .arg(minimum, version,
                          QStringLiteral("You can update to the latest version from the Updates tab in the "
                                         "Preferences."));
    alert.buttons = {QStringLiteral("Updates Tab"), QStringLiteral("Cancel")};
    if (alert.run() == Alert::FirstButton)
        ActionLibraryHooks::shared().showPreferences(QStringLiteral("Updates"));
    return true;
}

// Checks come first and changes to the actions folder last, so an action refused for its metadata,
// version, name or place leaves the installed one untouched. Each early return has already ended
// the install through abortActionInstall or refuseInstall, or handed it to a background copy.
void ActionFilesController::finishInstallingBundleOrScript(const QString& path)
{
    if (m_isZippedBundle && m_unzipProgress) {
        m_unzipProgress->setIndeterminate(true);
        m_unzipProgress->setAnimating(true);
    }

    ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
    QString failure;
    const ActionFilePtr action = parser.processPath(path, &failure);
    if (!action && !failure.isEmpty()) {
        // A script that is there but can't be read: the user hears why, not that a header is missing.
        refuseInstall(QFileInfo(path).completeBaseName(), failure);
        return;
    }
    if (!action) {
        // Not a script or bundle the program can read: the user hears that its header is missing.
        ActionFile unreadable;
        unreadable.setMetaDataNotFound(true);
        parser.validateMetaData(unreadable, true);
        abortActionInstall();
        return;
    }
    // The version is looked at only when the metadata is complete, so the user gets one alert and
    // not two. Both calls show their own alert, which is why abortActionInstall is used here and
    // not refuseInstall.
    if (!parser.validateMetaData(*action, true) || requiresNewerVersion(*action)) {
        abortActionInstall();
        return;
    }

    const QString userActions = DirectoryLocations::userActionsDirectory();
    if (m_isZippedBundle) {
        // An unpacked bundle is named after its action, not its archive: "download.qvbundle" with
        // an action called "A/B" is installed as "A-B.qvbundle".
        const QString name = safeFileName(action->actionName());
        m_actionCopyToPath = name.isEmpty() ? QString()
                                            : userActions + QLatin1Char('/') + name + QLatin1Char('.') +
                                                  QFileInfo(path).suffix().toLower();
    }
    const QString target = m_actionCopyToPath;
    if (target.isEmpty()) {
        Log::error(QStringLiteral("The name of the action at %1 can't be used as a file name").arg(path));
        refuseInstall(action->actionName(), QStringLiteral("The action's name can't be used as a file name."));
        return;
    }

    // An action already in its final place is neither removed nor copied, as removing the target
    // would delete the source. It goes straight on to completeInstall.
    const bool targetIsSource = isSameItem(path, target);
    if (!targetIsSource) {
        // The target's own place, its last part not followed: a link there is replaced, not its target.
        const QString canonicalTarget =
            QFileInfo(userActions).canonicalFilePath() + QLatin1Char('/') + QFileInfo(target).fileName();
        const QString canonicalSource = QFileInfo(path).canonicalFilePath();
        // Both directions are dangerous: removing a target that contains the source would delete
        // the source, and copying a folder into itself would keep meeting its own copy. Links in
        // the source are resolved first, so a detour through one does not hide this.
        if (isInside(canonicalSource, canonicalTarget) || isInside(canonicalTarget, canonicalSource)) {
            Log::error(
                QStringLiteral("Error installing %1: it lies inside %2, or the other way round").arg(path, target));
            refuseInstall(action->actionName(),
                          QStringLiteral("The action lies inside the installed action it would replace."));
            return;
        }
        struct stat st;
        if (!m_isZippedBundle && lstatPath(path, st) && S_ISDIR(st.st_mode)) {
            // A bundle folder may be large: copied off the main thread, like an unpacked archive.
            copyInBackground(path, target, QFileInfo(target).completeBaseName());
            return;
        }
        // Reached by scripts and unpacked bundles; a background copy removes the old action
        // itself. A failure is only logged here, and the move or copy that follows decides the
        // outcome.
        QString error;
        if (itemExists(target) && !removeItem(target, error))
            Log::error(QStringLiteral("Error deleting destination script at path %1: %2").arg(target, error));
        if (m_isZippedBundle) {
            moveUnpackedBundle(path, target, action->actionName());
            return;
        }
        // On failure the user has been told and the install ended inside the call, so there is
        // nothing left to do but return.
        if (!copyIntoActionsFolder(path, target))
            return;
    }
    completeInstall(target, action->actionName());
}

void ActionFilesController::moveUnpackedBundle(const QString& source, const QString& target, const QString& actionName)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
        completeInstall(target, actionName);
        return;
    }
    // rename can't cross file systems, which is common when the temporary folder is on another
    // one; only that error leads to a copy. The error text is fetched before logging, which could
    // change errno.
    if (errno != EXDEV) {
        const QString error = systemError();
        Log::error(QStringLiteral("Error moving %1 to %2: %3").arg(source, target, error));
        refuseInstall(actionName,
                      QStringLiteral("The action could not be moved into the actions folder.\n\n%1").arg(error));
        return;
    }
    // Another file system: the copy needs room there, and time, which the main thread does not give.
    copyInBackground(source, target, actionName);
}

// Takes over the progress window of an unpacking, or opens one for a bundle folder. The install
// stays under way after this returns, until copyCompleted runs on the main thread.
void ActionFilesController::copyInBackground(const QString& source, const QString& target, const QString& name)
{
    joinCopyThread();
    m_backgroundCancelled = std::make_shared<std::atomic<bool>>(false);
    if (!m_unzipProgress) {
        m_unzipProgress = DownloadProgressWindow::create();
        m_unzipProgress->setDelegate(this);
        m_unzipProgress->setLabelText(QStringLiteral("Installing %1...").arg(name));
        m_unzipProgress->showProgressWindow();
    }
    m_unzipProgress->setAnimating(false);
    m_unzipProgress->setIndeterminate(false);
    m_unzipProgress->setValue(0);
    // Strings and the cancel flag are captured by value because the caller's variables are gone
    // while the thread still runs.
    m_copyThread = std::thread([this, source, target, name, cancelled = m_backgroundCancelled] {
        const auto progressed = [this](int percent) {
            QMetaObject::invokeMethod(
                this,
                [this, percent] {
                    // Reports still queued when the window closes find it gone and are ignored.
                    if (m_unzipProgress)
                        m_unzipProgress->setValue(percent);
                },
                Qt::QueuedConnection);
        };
        const CopyResult result = copyIntoPlace(source, target, cancelled.get(), progressed);
        // Queued, never waited for: the main thread picks it up on its next turn.
        QMetaObject::invokeMethod(
            this, [this, result, source, target, name] { copyCompleted(result, source, target, name); },
            Qt::QueuedConnection);
    });
}

void ActionFilesController::copyCompleted(const CopyResult& result, const QString& source, const QString& target,
                                          const QString& name)
{
    joinCopyThread();
    switch (result.outcome) {
    case CopyResult::Outcome::Copied:
        completeInstall(target, name);
        return;
    case CopyResult::Outcome::Cancelled:
        // As with a cancelled unpacking, the rest of the batch is given up and no alert is shown.
        // The two failures below are different: they show a reason, and a batch then continues
        // with its next path.
        m_singleInstall = true;
        abortActionInstall();
        return;
    case CopyResult::Outcome::NoRoom: {
        const QString needed = ZipExtractor::sizeText(result.needed);
        const QString available = ZipExtractor::sizeText(result.available);
        Log::error(QStringLiteral("Error copying %1 to %2: %3 needed, %4 free").arg(source, target, needed, available));
        refuseInstall(
            name,
            QStringLiteral("The action needs %1, more than the %2 free in the actions folder.").arg(needed, available));
        return;
    }
    case CopyResult::Outcome::Failed:
        Log::error(QStringLiteral("Error copying %1 to %2: %3").arg(source, target, result.error));
        refuseInstall(
            name, QStringLiteral("The action could not be copied into the actions folder.\n\n%1").arg(result.error));
        return;
    }
}

void ActionFilesController::joinCopyThread()
{
    if (m_copyThread.joinable())
        m_copyThread.join();
}

// The steps shared by all successful installs, run once the files are in place at `target`. The
// list is rebuilt twice: first to find the new action, then to pick up what was changed in its
// script.
void ActionFilesController::completeInstall(const QString& target, const QString& actionName)
{
    ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
    parser.invalidateActionsCache();
    ActionLibraryHooks::shared().rebuildGrid();
    // The listed object is preferred because it is the one other holders of the list share.
    // Parsing the path anew is the fallback when the listing has no action with that task path.
    ActionFilePtr installed = parser.getActionWithTaskPath(target);
    if (!installed)
        installed = parser.processPath(target);
    if (!installed) {
        Log::error(QStringLiteral("The installed action was not found at %1").arg(target));
        refuseInstall(actionName, QStringLiteral("The installed action could not be read back."));
        return;
    }
    m_lastInstalledActionFile = installed;
    setScriptPermissions(installed->scriptPath());
    if (!m_rewrittenMetaData.isNull())
        rewriteMetaData(m_rewrittenMetaData, installed->scriptPath());

    parser.setSkipDuplicatesCheck(false);
    NotificationCenter::defaultCenter().postNotification(QVReloadUserActionsTable, this);
    // The earlier list was made before the header was rewritten and with the duplicates check off.
    // Dropping it again makes the next scan read the final header and compare names.
    parser.invalidateActionsCache();
    ActionLibraryHooks::shared().rebuildGrid();

    closeUnzipProgress();
    if (m_isZippedBundle) {
        removeUnzipDirectory(QStringLiteral("ActionFilesController::finishInstallingBundleOrScript"),
                             QStringLiteral("%1: Error removing temporary unzipped bundle at path %2: %3"));
    }
    m_lastInstalledMessage = QStringLiteral("%1 has been installed successfully.\n\n"
                                            "You can now add actions to the grid that use this script.")
                                 .arg(VisibleNames::oneLine(installed->actionName()));
    // Must be cleared before processNextPath, since addActionBundleOrScriptWithPath returns at
    // once while it is set and the batch would stand still.
    m_isAlreadyInstallingAction = false;
    Q_EMIT installEnded(true);
    if (m_singleInstall) {
        NotificationCenter::defaultCenter().postNotification(QVActionSingleInstallCompleted, this);
        installerFree(m_installInBatch);
    } else {
        ++m_numActionFilesAdded;
        processNextPath();
    }
}

// Runs on the main thread and can't be cancelled, so it is used for single scripts and not for
// bundle folders. False means that refuseInstall has already ended the install.
bool ActionFilesController::copyIntoActionsFolder(const QString& source, const QString& target)
{
    QString error;
    if (copyWithRetries(source, target, error))
        return true;
    Log::error(QStringLiteral("Error copying %1 to %2: %3").arg(source, target, error));
    refuseInstall(QFileInfo(target).completeBaseName(),
                  QStringLiteral("The action could not be copied into the actions folder.\n\n%1").arg(error));
    return false;
}

// Makes the script readable and executable for everyone and writable for its owner. A failure is
// logged and the install still counts as successful.
void ActionFilesController::setScriptPermissions(const QString& scriptPath) const
{
    // Through a link the mode would change on whatever it points to, outside the actions folder.
    struct stat st;
    QString error;
    if (!lstatPath(scriptPath, st))
        error = systemError();
    else if (S_ISLNK(st.st_mode))
        error = QStringLiteral("The script is a symbolic link.");
    else if (::chmod(QFile::encodeName(scriptPath).constData(), 0755) != 0)
        error = systemError();
    if (!error.isEmpty())
        Log::error(QStringLiteral("Error setting file permissions on script %1: %2").arg(scriptPath, error));
}

// Replaces the header of an installed script in place. When the text can't be read or decoded,
// nothing is written and the script keeps its old header.
void ActionFilesController::rewriteMetaData(const QString& metaData, const QString& path) const
{
    const QString operation = QStringLiteral("ActionFilesController::rewriteMetaData");
    QFile file(path);
    QString text;
    QString failure;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        QByteArray bytes;
        if (ActionFileParser::readScript(file, &bytes, &failure)) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder.decode(bytes);
            // Qt decodes while the result is turned into the QString above, so the error state
            // means something only after that assignment.
            if (decoder.hasError())
                failure = QStringLiteral("The file is not valid UTF-8 text.");
        }
    }
    if (!failure.isEmpty()) {
        Log::error(QStringLiteral("Error reading file at %1 in %2\n%3").arg(path, operation, failure));
        return;
    }
    file.close();

    const bool python = QFileInfo(path).suffix() == QLatin1String("py");
    const QString output = rewrittenText(metaData, text, m_disableComments, python);
    if (QString error; !WholeFile::write(path, output.toUtf8(), &error))
        Log::error(QStringLiteral("Error writing action file %1 in %2\n%3").arg(path, operation, error));
}

// Ends an install that did not succeed, without telling the user why; that is the caller's part.
// It also undoes what the start set up: the install flag, the skipped duplicates check, the
// progress window and the unpacked files.
void ActionFilesController::abortActionInstall()
{
    // Comes before processNextPath below, which could otherwise not start the next install.
    m_isAlreadyInstallingAction = false;
    ActionFileParser::sharedActionFileParser().setSkipDuplicatesCheck(false);
    closeUnzipProgress();
    if (m_isZippedBundle) {
        // A refused archive's files don't linger in the temporary folder either.
        removeUnzipDirectory(QStringLiteral("ActionFilesController::abortActionInstall"), RemoveUnzipDirectoryFailure);
    }
    Q_EMIT installEnded(false);
    if (!m_singleInstall)
        processNextPath();
    else
        installerFree(m_installInBatch);
}

void ActionFilesController::refuseInstall(const QString& name, const QString& reason)
{
    // Closed first, so that no progress window stands beside the alert. The install counts as
    // under way until the alert is answered, so files handed over meanwhile are put in the waiting
    // list.
    closeUnzipProgress();
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("%1 could not be installed").arg(VisibleNames::oneLine(name));
    alert.text = reason;
    alert.buttons = {QStringLiteral("OK")};
    alert.run();
    abortActionInstall();
}

void ActionFilesController::closeUnzipProgress()
{
    if (!m_unzipProgress)
        return;
    // Dropped before closing: a close that comes back here finds nothing to close again.
    std::unique_ptr<DownloadProgressWindow> window = std::move(m_unzipProgress);
    window->close();
}

void ActionFilesController::removeUnzipDirectory(const QString& step, const QString& failureFormat)
{
    if (m_unzipDirectory.isEmpty())
        return;
    // The member is emptied before the removal, so a second call, such as abortActionInstall after
    // a cancelled unpacking, finds nothing to do, and a folder that can't be removed is reported
    // once.
    const QString folder = std::exchange(m_unzipDirectory, QString());
    QString error;
    if (!removeItem(folder, error))
        Log::error(failureFormat.arg(step, folder, error));
}
