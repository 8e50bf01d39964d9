/*
 * Remembers one measured height in a two-line text file, tied to the font it was measured for.
 * Reading gives a value only when the stored font matches; writing replaces the file, and a
 * failure there is only logged.
 */
#include "LabelHeightStore.h"

#include "DirectoryLocations.h"

#include "Log.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace LabelHeightStore {

QString path()
{
    return DirectoryLocations::cacheDirectory() + QStringLiteral("/Label Height");
}

std::optional<double> heightFor(const QByteArray& fontKey)
{
    QFile stored(path());
    if (!stored.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = stored.read(4096).split('\n');
    bool number = false;
    // A line that is absent reads as empty, which is no number, so a short file counts as nothing
    // kept.
    const double value = lines.value(1).toDouble(&number);
    if (lines.value(0) != fontKey || !number)
        return std::nullopt;
    return value;
}

void keep(const QByteArray& fontKey, double height)
{
    const QString file = path();
    QString error;
    if (!QDir().mkpath(QFileInfo(file).path()) ||
        !WholeFile::write(file, fontKey + '\n' + QByteArray::number(height) + '\n', &error))
        Log::warning(QStringLiteral("The label height could not be kept in %1: %2").arg(file, error));
}

} // namespace LabelHeightStore
