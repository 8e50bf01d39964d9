#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Reads XML property lists (the preference files of the store edition). Dictionaries become
// QVariantMap, arrays QVariantList, and the scalars QString, qint64, double, bool, QDateTime and
// QByteArray.
namespace PropertyList {

// The top-level dictionary of the file; nothing when it can't be read or is no dictionary.
std::optional<QVariantMap> readDictionary(const QString& path, QString* error = nullptr);
std::optional<QVariant> parse(const QByteArray& xml, QString* error = nullptr);

} // namespace PropertyList
