#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// Writes zip archives entry by entry with minizip, so that tests can craft any entry a hostile
// archive might hold: absolute names, "..", links, devices, NUL bytes, encrypted data.
class TestArchive {
public:
    struct Entry {
        QByteArray name; // may hold NUL bytes
        QByteArray data;
        quint32 mode = 0100644; // Unix type and permission bits
        bool unixHost = true;   // false: made on a system that stores no Unix mode
        QByteArray password;    // encrypts the entry when not empty
        QDateTime modified = QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26));
    };

    static Entry file(const QByteArray& name, const QByteArray& data, quint32 permissions = 0644);
    static Entry folder(const QByteArray& name, quint32 permissions = 0755);
    static Entry link(const QByteArray& name, const QByteArray& target);
    // A device, pipe or socket: `type` is one of the S_IF... bits.
    static Entry special(const QByteArray& name, quint32 type);

    // Every file and folder below `folder`, named `prefix` followed by its relative path.
    static std::vector<Entry> entriesOfFolder(const QString& folder, const QByteArray& prefix);

    // False when minizip refused something.
    static bool write(const QString& path, const std::vector<Entry>& entries);
};
