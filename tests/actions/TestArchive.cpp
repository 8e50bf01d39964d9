#include "TestArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>

#include <sys/stat.h>

namespace {
// Stands in for a NUL byte while minizip writes the name, which it takes as a C string.
constexpr char NulStandIn = '\x1e';
} // namespace

TestArchive::Entry TestArchive::file(const QByteArray& name, const QByteArray& data, quint32 permissions)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    // The mode joins the file type bits and the permissions, as st_mode does; write stores the
    // whole value.
    entry.mode = S_IFREG | permissions;
    return entry;
}

TestArchive::Entry TestArchive::folder(const QByteArray& name, quint32 permissions)
{
    Entry entry;
    // Zip marks a folder by a trailing slash, so "docs" and "docs/" both end up as "docs/".
    entry.name = name.endsWith('/') ? name : name + '/';
    entry.mode = S_IFDIR | permissions;
    return entry;
}

TestArchive::Entry TestArchive::link(const QByteArray& name, const QByteArray& target)
{
    Entry entry;
    entry.name = name;
    // A symbolic link's target is stored as the content of its entry.
    entry.data = target;
    entry.mode = S_IFLNK | 0777;
    return entry;
}

TestArchive::Entry TestArchive::special(const QByteArray& name, quint32 type)
{
    Entry entry;
    entry.name = name;
    // The type is one of the S_IF constants, to which fixed permissions are added.
    entry.mode = type | 0644;
    return entry;
}

std::vector<TestArchive::Entry> TestArchive::entriesOfFolder(const QString& folder, const QByteArray& prefix)
{
    std::vector<Entry> entries;
    entries.push_back(TestArchive::folder(prefix));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The prefix is joined as it stands, so it should end with a slash: "app/" and "a/b.txt"
        // give "app/a/b.txt".
        const QByteArray name = prefix + QDir(folder).relativeFilePath(path).toUtf8();
        if (it.fileInfo().isDir()) {
            entries.push_back(TestArchive::folder(name));
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            struct stat st = {};
            ::stat(QFile::encodeName(path).constData(), &st);
            // The mask keeps the nine permission bits; file() adds the type again.
            entries.push_back(file(name, f.readAll(), st.st_mode & 0777));
        }
    }
    return entries;
}

bool TestArchive::write(const QString& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    QList<QPair<QByteArray, QByteArray>> patches;
    for (const Entry& entry : entries) {
        QByteArray name = entry.name;
        if (name.contains('\0')) {
            const QByteArray real = name;
            // One byte replaces one byte, so the name keeps its length.
            name.replace('\0', NulStandIn);
            patches.append({name, real});
        }
        zip_fileinfo info = {};
        const QDateTime& m = entry.modified;
        info.tmz_date.tm_year = uInt(m.date().year());
        // minizip counts months from 0 and QDate from 1, so January becomes 0.
        info.tmz_date.tm_mon = uInt(m.date().month() - 1);
        info.tmz_date.tm_mday = uInt(m.date().day());
        info.tmz_date.tm_hour = uInt(m.time().hour());
        info.tmz_date.tm_min = uInt(m.time().minute());
        info.tmz_date.tm_sec = uInt(m.time().second());
        // Unix modes belong in the upper 16 bits. Other hosts get only the DOS folder attribute,
        // 0x10.
        info.external_fa = entry.unixHost ? uLong(entry.mode) << 16 : ((entry.mode & S_IFMT) == S_IFDIR ? 0x10 : 0);
        // The high byte names the host system, 3 for Unix, and the low byte the zip version, 20
        // for 2.0.
        const uLong versionMadeBy = entry.unixHost ? (3u << 8) | 20u : 20u;
        const char* password = entry.password.isEmpty() ? nullptr : entry.password.constData();
        // minizip needs the checksum before the data when an entry is encrypted.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size()));
        ok = zipOpenNewFileInZip4(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password,
                                  crc, versionMadeBy, 0) == ZIP_OK;
        if (ok && !entry.data.isEmpty())
            ok = zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK;
        if (ok)
            ok = zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    // The archive is closed after a failure too, which releases the handle, and the earlier
    // failure is still returned.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok || patches.isEmpty())
        return ok;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // Each name occurs in its local header and again in the central directory, and both are
    // replaced. Equal lengths keep the recorded offsets valid.
    for (const auto& [standIn, real] : std::as_const(patches))
        bytes.replace(standIn, real);
    // The size has not changed, so writing from the start covers the old content completely.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}
