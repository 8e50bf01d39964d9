#include "WholeFile.h"

#include <QSaveFile>

bool WholeFile::write(const QString& path, const QByteArray& bytes, QString* error,
                      std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Flushed before the commit: the commit would take buffered bytes the disk had no room for as written,
    // and put an empty or cut file in place of the old one.
    const bool written = file.open(QIODevice::WriteOnly) && (!permissions || file.setPermissions(*permissions)) &&
                         file.write(bytes) == bytes.size() && file.flush() && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}
