#pragma once

#include "FileDescriptor.h"

#include <QString>

// A lock file held with the kernel's advisory lock (flock) for as long as its holder runs: the kernel lets
// go when the holder ends, however it ends, on this computer or over a network file system. So only a live
// holder counts, and a file left behind (empty, garbled, a link, another computer's) means nothing.
//
// The holder names itself in the lock file, and says where it runs in an owner file beside it; both are
// opened without following links, and the owner file is written only by the holder.
class DataLock {
public:
    // InTheWay: something that is not a lock file stands at the path (a folder, a named pipe), which the
    // program did not make and so leaves as it is.
    enum class Result { Taken, Held, Failed, InTheWay };

    // The holder as it has named itself.
    struct Owner {
        qint64 pid = 0;
        QString host;
        QString display;
        // Its hand-over socket; empty when it takes no later launches.
        QString socket;
        bool otherHost = false;
        // The owner file is the holder's own: it names the process that the lock file names.
        bool said = false;
    };

    explicit DataLock(const QString& path);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    QString path() const { return m_path; }
    // Beside the lock: "<name>.owner" for "<name>.lock".
    QString ownerFilePath() const;

    // Takes the lock at once or answers that a live process holds it; Failed or InTheWay, with the
    // reason in `error`, when no lock file can be opened there.
    Result take(QString* error = nullptr);
    bool isTaken() const { return m_fd.valid(); }
    // The holder only: says where this process runs and, when not empty, the socket it takes later
    // launches on.
    bool writeOwner(const QString& socket, QString* error = nullptr);
    // Who holds the lock, as far as it has said.
    Owner owner() const;
    // Lets go, removing the lock file and the owner file this holder wrote.
    void release();

private:
    QString m_path;
    FileDescriptor m_fd;
    bool m_wroteOwner = false;
};
