#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

// Unpacks a zip archive into a folder, refusing anything that could reach outside it: absolute
// names, "." or ".." components, backslashes, control characters, links, devices and encrypted
// entries. Every entry is checked before the first byte is written. Files keep their stored
// dates and permissions, without set-id bits and without write access for group and others.
//
// Touches only the given paths, so it may run on any thread.
class ZipExtractor {
public:
    enum class Outcome { Extracted, Failed, Cancelled };
    struct Result {
        Outcome outcome = Outcome::Failed;
        // Why it failed, as a sentence for a log line or an alert.
        QString error;
    };
    // Position reached in the archive and the archive's size, both in bytes.
    using Progress = std::function<void(quint64 position, quint64 size)>;

    // No limit on the unpacked size.
    static constexpr quint64 Unlimited = ~quint64(0);

    // `destination` must be an existing folder. `cancelled` is read between chunks. An archive whose
    // entries declare more than `maximumUnpackedSize` bytes in all, or more than the destination's
    // free space, is refused before anything is written; an entry that holds more than it declares
    // stops the unpacking.
    static Result extract(const QString& archivePath, const QString& destination, const Progress& progress = {},
                          const std::atomic<bool>* cancelled = nullptr, quint64 maximumUnpackedSize = Unlimited);
    // "12.3 MB"-style sizes for the reasons given.
    static QString sizeText(quint64 bytes);
};
