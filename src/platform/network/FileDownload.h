#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "HttpAccess.h"
#include "Scheduler.h"
#include "ContentDecoder.h"

#include <memory>
#include <optional>

// One GET whose body goes straight into a file, never whole into memory, with its MD5 digest taken on
// the way. Every address on the way, each redirect's before it is followed, must be https or http to
// this machine. The local cache is neither read nor written; a status outside 200-299 is a failure, and
// so is a time without any data longer than the timeout (measured by the Scheduler), and a rate that
// stays below the floor for a whole period (a server that sends a byte now and then). The body is
// stopped once it passes the length the server announced or, without one, the maximum size or the
// free space the file's folder had at the start; an announced length above those is refused before
// anything is written. A compressed answer is unpacked here in small pieces, each checked against those
// limits before it is written. A download that does not succeed removes its file. Progress and the one
// `finished` arrive on the main thread; after `finished` the object does nothing more.
class FileDownload : public QObject {
    Q_OBJECT
public:
    static constexpr double DefaultTimeout = 30;
    // A download that receives less than this many bytes a second over a whole period (measured by
    // the Scheduler's clock) is stopped.
    static constexpr qint64 MinimumRate = 1024;
    static constexpr double MinimumRatePeriod = 60;

    FileDownload(const QUrl& url, const QString& filePath, QObject* parent = nullptr);
    ~FileDownload() override;

    void setTimeout(double seconds) { m_timeout = seconds; }
    // The most the body may hold; `what` names that limit for people ("the largest archive ...").
    void setMaximumSize(qint64 bytes, const QString& what)
    {
        m_maximumSize = bytes;
        m_maximumSizeName = what;
    }
    // Starts the request; a file that can't be written ends it at once through `finished`.
    void start();
    // Ends the request through `finished` with `wasCancelled()` set.
    void cancel();

    const QUrl& url() const { return m_url; }
    const QString& filePath() const { return m_filePath; }
    bool isRunning() const { return m_reply != nullptr; }
    bool wasCancelled() const { return m_cancelled; }
    // The body's MD5 digest as 32 lower-case hexadecimal digits, once finished successfully.
    QByteArray md5Hex() const { return m_md5Hex; }
    // As the server sent them (compressed, when it compressed the answer).
    qint64 bytesReceived() const { return m_received; }
    // The largest unpacked piece held at once so far.
    qsizetype largestPieceHeld() const { return m_decoder ? m_decoder->largestPiece() : 0; }

Q_SIGNALS:
    void progress(qint64 received, qint64 expected);
    // `error` is a sentence for people; empty on success.
    void finished(bool succeeded, const QString& error);

private:
    void readAvailable();
    void replyFinished();
    void armTimeout();
    void checkRate();
    void fail(const QString& error);
    // Writes a piece of the unpacked body; answers false when the download failed.
    bool writePiece(QByteArrayView piece);
    // A sentence when the body has passed, or will pass, what it may hold; empty otherwise. `sent`
    // counts the bytes as sent, `unpacked` as they are written.
    QString overLimit(qint64 declared, qint64 sent, qint64 unpacked) const;
    QString shownAddress() const;
    void end(bool succeeded, QString error);

    QUrl m_url;
    QString m_filePath;
    QFile m_file;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    std::unique_ptr<HttpReply> m_reply;
    QByteArray m_md5Hex;
    QString m_failure;
    double m_timeout = DefaultTimeout;
    Scheduler::CallId m_timeoutCall = 0;
    Scheduler::CallId m_rateCall = 0;
    // What had been received when the current period began.
    qint64 m_receivedAtPeriodStart = 0;
    qint64 m_received = 0;
    qint64 m_written = 0;
    // Chosen at the first piece of the body, from its encoding.
    std::optional<ContentDecoder> m_decoder;
    qint64 m_maximumSize = -1;
    QString m_maximumSizeName;
    // Free in the file's folder when the download started; below 0 when unknown.
    qint64 m_room = -1;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_ended = false;
};
