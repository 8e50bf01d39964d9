/*
 * Unpacks a zip archive in two passes over its table of contents. The first turns each entry into
 * a checked record and compares the sum of declared sizes with the caller's limit and the free
 * space. The second walks the entries again in the same order, pairs each with its record by
 * index, makes the folders and writes the files chunk by chunk. Folder modes and dates follow at
 * the end. Both passes move the same minizip handle, and the read calls work on the entry it
 * stands on. A failure or cancellation midway leaves what was already written in the destination.
 */
#include "ZipExtractor.h"

#include "SizeText.h"
#include "FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QStringList>

#include <minizip/unzip.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uLong UnixHost = 3;
constexpr uLong DarwinHost = 19;
constexpr uLong EncryptedFlag = 0x1;
constexpr uLong Utf8NameFlag = 0x800;
constexpr uLong DosDirectoryAttribute = 0x10;
constexpr int ChunkSize = 64 * 1024;

enum class Kind { File, Folder };

struct Entry {
    QStringList components;
    Kind kind = Kind::File;
    mode_t mode = 0;
    // -1 stands for an unknown date, which setTimes leaves alone.
    time_t modified = -1;
    // What the archive declares the unpacked file to hold.
    quint64 size = 0;
};

// Owns the minizip handle, so that each early return in extract closes it.
class Archive {
public:
    explicit Archive(const QString& path) : m_zip(unzOpen64(QFile::encodeName(path).constData())) {}
    ~Archive()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    // A copy would close the same handle twice.
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile handle() const { return m_zip; }

private:
    unzFile m_zip;
};

// Reads errno, so call it before anything else can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

time_t dosTime(const tm_unz& date)
{
    std::tm t = {};
    t.tm_sec = int(date.tm_sec);
    t.tm_min = int(date.tm_min);
    t.tm_hour = int(date.tm_hour);
    t.tm_mday = int(date.tm_mday);
    t.tm_mon = int(date.tm_mon);
    // minizip gives the full year, while std::tm counts from 1900: 2024 becomes 124. The month
    // counts from 0 in both.
    t.tm_year = int(date.tm_year) - 1900;
    // Zip dates are local time without a daylight saving mark; -1 lets mktime work it out.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Splits an entry name into its components; false with the reason when the name could reach
// outside the unpacking folder or can't be a file name here.
bool splitName(const QString& name, QStringList& components, bool& endsWithSlash, QString& error)
{
    if (name.isEmpty()) {
        error = QStringLiteral("The archive holds an entry without a name.");
        return false;
    }
    if (name.startsWith(QLatin1Char('/'))) {
        error = QStringLiteral("The entry %1 has an absolute path.").arg(quoted(name));
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c.isNull() || c.category() == QChar::Other_Control) {
            error =
                QStringLiteral("The entry %1 holds a character that can't be used in a file name.").arg(quoted(name));
            return false;
        }
    }
    endsWithSlash = name.endsWith(QLatin1Char('/'));
    // The final slash goes first, or it would leave an empty last part: "a/b/" gives "a" and "b",
    // while "a//b" still yields an empty part and is refused below.
    components = (endsWithSlash ? name.chopped(1) : name).split(QLatin1Char('/'));
    for (const QString& component : std::as_const(components)) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")) {
            error = QStringLiteral("The entry %1 leaves its folder or has an empty part.").arg(quoted(name));
            return false;
        }
    }
    return true;
}

// Fills the record from the entry the handle stands on. The name is asked for in a second call,
// once the first has told its length.
bool readEntry(unzFile zip, Entry& entry, QString& error)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        error = QStringLiteral("The archive's table of contents is damaged.");
        return false;
    }
    // One byte more than the name, for the terminator. It is cut off again below, so that a NUL
    // found afterwards belongs to the stored name itself.
    QByteArray raw(qsizetype(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK) {
        error = QStringLiteral("The archive's table of contents is damaged.");
        return false;
    }
    raw.truncate(qsizetype(info.size_filename));
    if (raw.contains('\0')) {
        error = QStringLiteral("The archive holds an entry whose name has a NUL character.");
        return false;
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(raw);
    // UTF-8 is tried even when the entry doesn't claim it. Bytes that don't decode are an error
    // only if the flag promised UTF-8; otherwise they are read as Latin-1, which has a character
    // for each byte: a lone 0xE9 becomes "é".
    if (decoder.hasError()) {
        if (info.flag & Utf8NameFlag) {
            error = QStringLiteral("The archive holds an entry whose name is not valid UTF-8.");
            return false;
        }
        name = QString::fromLatin1(raw);
    }
    bool endsWithSlash = false;
    if (!splitName(name, entry.components, endsWithSlash, error))
        return false;
    if (info.flag & EncryptedFlag) {
        error = QStringLiteral("The entry %1 is encrypted.").arg(quoted(name));
        return false;
    }

    // The high byte tells which system made the entry. For the two hosts known here, the upper 16
    // bits of the external attributes are the Unix mode: 0x81A40000 gives 0100644, a regular file
    // with permissions 0644.
    const uLong host = info.version >> 8;
    const bool hasMode = host == UnixHost || host == DarwinHost;
    const mode_t mode = hasMode ? mode_t(info.external_fa >> 16) : 0;
    const mode_t type = mode & S_IFMT;
    if (type == S_IFLNK) {
        error = QStringLiteral("The entry %1 is a symbolic link.").arg(quoted(name));
        return false;
    }
    // Type 0 means that none was stored, as for other hosts; the slash or the DOS attribute then
    // decides between file and folder.
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        error = QStringLiteral("The entry %1 is a device or another special file.").arg(quoted(name));
        return false;
    }
    const bool folder = type == S_IFDIR || endsWithSlash || (!hasMode && (info.external_fa & DosDirectoryAttribute));
    // The masks below drop set-id bits and write access for others, then add the owner's: a file
    // stored as 04777 gets 0755, one stored as 0444 gets 0644, and a folder stored as 0555 gets
    // 0755.
    entry.kind = folder ? Kind::Folder : Kind::File;
    // The owner keeps access, so that the copy and the clean-up never fail on a stored mode.
    if (folder)
        entry.mode = hasMode ? ((mode & 0755) | 0700) : 0755;
    else
        entry.mode = hasMode ? ((mode & 0755) | 0600) : 0644;
    entry.modified = dosTime(info.tmu_date);
    // A folder's data is never unpacked, so it must not count towards the total.
    entry.size = folder ? 0 : quint64(info.uncompressed_size);
    return true;
}

// Makes `path` a folder when it isn't one; something else in its place, a link included, fails.
bool ensureFolder(const QByteArray& path, QString& error)
{
    // Trying first and looking only after a failure leaves no gap between check and creation. The
    // folder stays private to the owner until finishFolder sets its stored mode.
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    const int mkdirError = errno;
    // lstat looks at the link itself, so a link to a folder is not taken for one.
    struct stat st;
    if (mkdirError == EEXIST && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // lstat may have overwritten errno; the message should give mkdir's reason.
    errno = mkdirError;
    error = QStringLiteral("The folder %1 could not be made: %2").arg(quoted(QFile::decodeName(path)), systemError());
    return false;
}

bool setTimes(int fd, time_t modified)
{
    if (modified == time_t(-1))
        return true;
    // The first is the access time, the second the modification time; both get the stored date.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = modified;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::futimens(fd, times) == 0;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    // write may take only part of the data: of 65536 bytes it may accept 40000, and the next turn
    // offers the other 25536. An interrupted call is simply repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The state of the second pass. Its methods expect the handle to stand on the entry they are
// given, except finishFolder, which needs only the path.
class Extraction {
public:
    Extraction(unzFile zip, QString destination, const ZipExtractor::Progress& progress,
               const std::atomic<bool>* cancelled, quint64 size)
        : m_zip(zip), m_destination(std::move(destination)), m_progress(progress), m_cancelled(cancelled), m_size(size)
    {
    }

    bool isCancelled() const { return m_cancelled && m_cancelled->load(); }

    QByteArray pathOf(const QStringList& components, qsizetype count) const
    {
        return QFile::encodeName(m_destination + QLatin1Char('/') + components.first(count).join(QLatin1Char('/')));
    }

    bool makeParents(const Entry& entry, QString& error)
    {
        // A folder entry includes itself; a file stops one part short, so "a/b/c.txt" makes "a"
        // and "a/b". Parents without an entry of their own keep the mode 0700 from ensureFolder.
        const qsizetype folders = entry.kind == Kind::Folder ? entry.components.size() : entry.components.size() - 1;
        for (qsizetype i = 1; i <= folders; ++i) {
            if (!ensureFolder(pathOf(entry.components, i), error))
                return false;
        }
        return true;
    }

    // Reports only when the whole percentage changes, so the main thread is not flooded.
    void report(quint64 position, bool force)
    {
        // Also keeps the division below from dividing by zero.
        if (!m_progress || m_size == 0)
            return;
        position = qMin(position, m_size);
        const int percent = int(position * 100 / m_size);
        if (force || percent != m_lastPercent) {
            m_lastPercent = percent;
            m_progress(position, m_size);
        }
    }

    // Answers false with `error` set, or with `error` empty when cancelled.
    bool writeFile(const Entry& entry, QString& error)
    {
        const QString name = entry.components.join(QLatin1Char('/'));
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
            error = QStringLiteral("The entry %1 could not be read.").arg(quoted(name));
            return false;
        }
        const QByteArray path = pathOf(entry.components, entry.components.size());
        // O_EXCL makes an existing file an error instead of overwriting it, which also stops an
        // archive that lists the same file twice. The stored mode waits until the content is
        // complete.
        FileDescriptor out(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            error = QStringLiteral("The file %1 could not be made: %2").arg(quoted(name), systemError());
            unzCloseCurrentFile(m_zip);
            return false;
        }
        QByteArray buffer(ChunkSize, Qt::Uninitialized);
        quint64 written = 0;
        for (;;) {
            if (isCancelled()) {
                unzCloseCurrentFile(m_zip);
                return false;
            }
            const int n = unzReadCurrentFile(m_zip, buffer.data(), unsigned(buffer.size()));
            if (n < 0) {
                error = QStringLiteral("The entry %1 is damaged.").arg(quoted(name));
                unzCloseCurrentFile(m_zip);
                return false;
            }
            if (n == 0)
                break;
            written += quint64(n);
            // The declared sizes were checked against the limits; an entry may not hold more.
            if (written > entry.size) {
                error = QStringLiteral("The entry %1 holds more than the %2 it declares.")
                            .arg(quoted(name), ZipExtractor::sizeText(entry.size));
                unzCloseCurrentFile(m_zip);
                return false;
            }
            if (!writeAll(out.get(), buffer.constData(), n)) {
                error = QStringLiteral("The file %1 could not be written: %2").arg(quoted(name), systemError());
                unzCloseCurrentFile(m_zip);
                return false;
            }
            // The position is in the archive, not in the unpacked data, so it can be measured
            // against the archive's size.
            report(unzGetCurrentFileZStreamPos64(m_zip), false);
        }
        // minizip compares the checksum on closing, once the entry was read to its end; the early
        // returns above have no use for that result.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK) {
            error = QStringLiteral("The entry %1 is damaged (its checksum does not match).").arg(quoted(name));
            return false;
        }
        // The date comes after the last write, which would change it again. Closing is part of the
        // check, because a write error may show up only then.
        if (::fchmod(out.get(), entry.mode) != 0 || !setTimes(out.get(), entry.modified) || !out.close()) {
            error = QStringLiteral("The file %1 could not be finished: %2").arg(quoted(name), systemError());
            return false;
        }
        return true;
    }

    // Folder modes and dates come last: writing into a folder changes its date.
    bool finishFolder(const Entry& entry, QString& error)
    {
        const QByteArray path = pathOf(entry.components, entry.components.size());
        // Refuses a link or anything else that is not a folder, so mode and date are set only on a
        // real folder.
        FileDescriptor dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0 || ::fchmod(dir.get(), entry.mode) != 0 || !setTimes(dir.get(), entry.modified)) {
            error = QStringLiteral("The folder %1 could not be finished: %2")
                        .arg(quoted(entry.components.join(QLatin1Char('/'))), systemError());
            return false;
        }
        return true;
    }

    // The table of contents follows the file data, so the last chunk ends short of the full size;
    // this report fills the gap.
    void finish() { report(m_size, true); }

private:
    unzFile m_zip;
    QString m_destination;
    // Only a reference: the callback must outlive this object, as it does within extract.
    const ZipExtractor::Progress& m_progress;
    const std::atomic<bool>* m_cancelled;
    quint64 m_size;
    // No percentage equals -1, so the first report gets through even at 0 percent.
    int m_lastPercent = -1;
};

ZipExtractor::Result failed(const QString& error)
{
    return {ZipExtractor::Outcome::Failed, error};
}

} // namespace

QString ZipExtractor::sizeText(quint64 bytes)
{
    // Without the leading colons this would call itself.
    return ::sizeText(bytes);
}

ZipExtractor::Result ZipExtractor::extract(const QString& archivePath, const QString& destination,
                                           const Progress& progress, const std::atomic<bool>* cancelled,
                                           quint64 maximumUnpackedSize)
{
    const QFileInfo archiveInfo(archivePath);
    if (!archiveInfo.isFile())
        return failed(QStringLiteral("The archive is not a file."));
    Archive archive(archivePath);
    unzFile zip = archive.handle();
    if (!zip)
        return failed(QStringLiteral("The archive could not be opened."));

    // Every entry is checked before anything is written.
    std::vector<Entry> entries;
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip)) {
        if (status != UNZ_OK)
            return failed(QStringLiteral("The archive's table of contents is damaged."));
        Entry entry;
        QString error;
        if (!readEntry(zip, entry, error))
            return failed(error);
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        return failed(QStringLiteral("The archive holds no entry."));
    quint64 total = 0;
    // The sum stops at the largest value instead of wrapping round to a small one: with 10 left
    // below Unlimited, an entry of 20 makes the total Unlimited.
    for (const Entry& entry : entries)
        total = entry.size > Unlimited - total ? Unlimited : total + entry.size;
    if (total > maximumUnpackedSize)
        return failed(QStringLiteral("It would unpack to %1, more than the limit of %2.")
                          .arg(sizeText(total), sizeText(maximumUnpackedSize)));
    // When the volume can't be determined, the free space check is skipped and a full disk shows
    // up as a write error.
    const QStorageInfo storage(destination);
    if (storage.isValid() && quint64(storage.bytesAvailable()) < total)
        return failed(QStringLiteral("It would unpack to %1, more than the %2 free on the disk.")
                          .arg(sizeText(total), sizeText(quint64(storage.bytesAvailable()))));

    const QString root = QDir(destination).absolutePath();
    Extraction extraction(zip, root, progress, cancelled, quint64(archiveInfo.size()));
    // Points into entries, which must not grow or move from here on.
    std::vector<const Entry*> folders;
    std::size_t index = 0;
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip)) {
        // The second walk must not meet more entries than the first checked, or the index would
        // run past the records.
        if (status != UNZ_OK || index >= entries.size())
            return failed(QStringLiteral("The archive's table of contents is damaged."));
        if (extraction.isCancelled())
            return {Outcome::Cancelled, QString()};
        const Entry& entry = entries[index++];
        QString error;
        if (!extraction.makeParents(entry, error))
            return failed(error);
        // makeParents has already made the folder itself; only its mode and date remain.
        if (entry.kind == Kind::Folder) {
            folders.push_back(&entry);
        } else if (!extraction.writeFile(entry, error)) {
            if (error.isEmpty())
                return {Outcome::Cancelled, QString()};
            return failed(error);
        }
    }
    // Runs once all files are in place. A folder listed twice is finished twice, and in this
    // reverse order the first listing has the last word.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        QString error;
        if (!extraction.finishFolder(**it, error))
            return failed(error);
    }
    extraction.finish();
    return {Outcome::Extracted, QString()};
}
