#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>

// Files replaced whole: the new bytes go to a file beside the old one, which is renamed over it only once
// every byte is written, so a full disk or a crash leaves the old file as it was.
namespace WholeFile {

// Writes `bytes` as the file at `path`, with `permissions` when given (else those of the file it replaces).
// Answers false, with the reason in `error`, when that failed; `path` is then untouched.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr,
           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace WholeFile
