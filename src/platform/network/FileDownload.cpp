/*
 * Streams one GET into a file, unpacking and hashing it on the way. start() opens the file and
 * sends the request; the reply's callbacks then drive readAvailable(), which checks the limits and
 * feeds the decoder, whose pieces go to writePiece(). While a reply exists, a failure, cancel or
 * timeout only notes its cause and aborts the reply, and replyFinished() chooses which cause to
 * report. The result is settled in end(), which takes effect once, removes the file of an
 * unsuccessful download and emits finished.
 */
#include "FileDownload.h"

#include "SizeText.h"
#include "VisibleNames.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <utility>

namespace {
// Read in pieces this large at most, so that a fast server can't fill memory ahead of the disk.
constexpr qint64 ReadBufferSize = 256 * 1024;
} // namespace

FileDownload::FileDownload(const QUrl& url, const QString& filePath, QObject* parent)
    : QObject(parent), m_url(url), m_filePath(filePath), m_file(filePath)
{
}

// Both scheduled calls capture this object, so they are cancelled first. A download destroyed
// midway removes its partial file and emits nothing.
FileDownload::~FileDownload()
{
    Scheduler::shared().cancel(m_timeoutCall);
    Scheduler::shared().cancel(m_rateCall);
    // The reply goes first, so that nothing more is written to the file it leaves.
    m_reply.reset();
    if (!m_ended && m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

// Does nothing once running or ended, so an object serves for one download. Early failures emit
// finished before start() returns, so the signal must be connected beforehand.
void FileDownload::start()
{
    if (m_reply || m_ended)
        return;
    if (!HttpAccess::isAllowedAddress(m_url)) {
        end(false, HttpAccess::notAllowedText(m_url));
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        end(false, QStringLiteral("The file %1 could not be written: %2").arg(m_filePath, m_file.errorString()));
        return;
    }
    const QStorageInfo storage(QFileInfo(m_filePath).absolutePath());
    m_room = storage.isValid() ? storage.bytesAvailable() : -1;
    HttpRequest request;
    request.url = m_url;
    request.bypassCache = true;
    request.readBufferSize = ReadBufferSize;
    request.readerBoundsBody = true;
    // Asked for by name, a compressed answer reaches this reader as sent, to be unpacked in pieces here.
    request.headers.append({QByteArrayLiteral("Accept-Encoding"), ContentDecoder::AcceptedEncodings});
    request.redirectAllowed = &HttpAccess::isAllowedAddress;
    m_reply = HttpAccess::send(request);
    if (!m_reply) {
        end(false, QStringLiteral("The network could not be used."));
        return;
    }
    m_reply->setCallbacks({[this] { readAvailable(); }, [this] { replyFinished(); }});
    armTimeout();
    m_rateCall = Scheduler::shared().callEvery(
        MinimumRatePeriod, [this] { checkRate(); }, this);
}

void FileDownload::checkRate()
{
    // exchange() closes one period and opens the next in one step. The floor is 1024 × 60 = 61,440
    // bytes as received: 61,439 stop the download, 61,440 let it go on. This catches a server
    // whose rare bytes keep renewing the timeout.
    const qint64 received = m_received - std::exchange(m_receivedAtPeriodStart, m_received);
    if (!m_reply || double(received) >= double(MinimumRate) * MinimumRatePeriod)
        return;
    fail(QStringLiteral("The download from %1 was stopped: it received less than %2 a second for %3 seconds.")
             .arg(shownAddress(), sizeText(quint64(MinimumRate)))
             .arg(MinimumRatePeriod));
}

void FileDownload::cancel()
{
    if (m_ended)
        return;
    // Set before abort(), because replyFinished() may run inside that call and reads the flag.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
    else
        end(false, QStringLiteral("The download was cancelled."));
}

void FileDownload::armTimeout()
{
    Scheduler& scheduler = Scheduler::shared();
    scheduler.cancel(m_timeoutCall);
    m_timeoutCall = scheduler.callAfter(
        m_timeout,
        [this] {
            // This call has fired, so its id is dropped and no later cancel uses it.
            m_timeoutCall = 0;
            m_timedOut = true;
            if (m_reply)
                m_reply->abort();
        },
        this);
}

void FileDownload::readAvailable()
{
    if (!m_reply || !m_failure.isEmpty())
        return;
    // Only a successful answer's body is kept; an error page is not what was asked for.
    const int status = m_reply->status();
    // Read even when the status is a failure: with a bounded read buffer, bytes left unread would
    // hold up the transfer and its end. Such a body does not renew the timeout.
    const QByteArray data = m_reply->readAll();
    if (status != 0 && (status < 200 || status > 299))
        return;
    armTimeout();
    const qint64 declared = m_reply->contentLength();
    // Checked before anything is written: an announced length that can't fit is refused at once, and
    // no piece takes the file past what it may hold.
    if (const QString over = overLimit(declared, m_received + data.size(), m_written); !over.isEmpty()) {
        fail(over);
        return;
    }
    if (data.isEmpty())
        return;
    // Chosen once, at the first bytes, because the decoder carries its state on to the later ones.
    // At most 40 bytes of the server's header go into the message.
    if (!m_decoder) {
        const QByteArray encoding = m_reply->rawHeader(QByteArrayLiteral("Content-Encoding"));
        m_decoder = ContentDecoder::forEncoding(encoding);
        if (!m_decoder) {
            fail(QStringLiteral("The download from %1 was refused: the server sent it encoded as \"%2\", which "
                                "Quorvane can't unpack.")
                     .arg(shownAddress(), VisibleNames::oneLine(QString::fromLatin1(encoding.left(40)))));
            return;
        }
    }
    m_received += data.size();
    // The request is ended only once the decoder has returned: its end may delete this object.
    if (!m_decoder->decode(data, [this](QByteArrayView piece) { return writePiece(piece); })) {
        fail(m_failure.isEmpty() ? QStringLiteral("The download from %1 could not be unpacked. %2")
                                       .arg(shownAddress(), m_decoder->error())
                                 : m_failure);
        return;
    }
    // The share of what the server announced, as it sent it.
    Q_EMIT progress(declared >= 0 ? m_received : m_written, declared);
}

// Records the cause in m_failure and returns false instead of calling fail(), since decode() is
// still running here. The digest is taken over the unpacked bytes, after they are written.
bool FileDownload::writePiece(QByteArrayView piece)
{
    if (const QString over = overLimit(-1, m_received, m_written + piece.size()); !over.isEmpty()) {
        m_failure = over;
        return false;
    }
    if (m_file.write(piece.data(), piece.size()) != piece.size()) {
        m_failure = QStringLiteral("The file %1 could not be written: %2").arg(m_filePath, m_file.errorString());
        return false;
    }
    m_hash.addData(piece);
    m_written += piece.size();
    return true;
}

// Leaves out the query and the sign-in part, which can hold secrets, as this text goes into
// messages.
QString FileDownload::shownAddress() const
{
    return m_url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// A declared length below 0 skips the first group. writePiece() passes -1 because that length
// counts bytes as sent: 10 KB announced may rightly unpack to 50 KB, which is held only against
// the maximum and the free space. Limits are inclusive: with a maximum of 1000, 1000 bytes pass
// and 1001 don't. A maximum or free space below 0 sets no limit.
QString FileDownload::overLimit(qint64 declared, qint64 sent, qint64 unpacked) const
{
    const QString address = shownAddress();
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (declared >= 0) {
        if (m_maximumSize >= 0 && declared > m_maximumSize)
            return QStringLiteral("The download from %1 was refused: the server announced %2, more than %3, %4.")
                .arg(address, sizeText(quint64(declared)), sizeText(quint64(m_maximumSize)), m_maximumSizeName);
        if (m_room >= 0 && declared > m_room)
            return QStringLiteral(
                       "The download from %1 was refused: the server announced %2, more than the %3 free on the disk "
                       "that holds %4.")
                .arg(address, sizeText(quint64(declared)), sizeText(quint64(m_room)), folder);
        if (sent > declared)
            return QStringLiteral("The download from %1 was stopped: the server sent more than the %2 it announced.")
                .arg(address, sizeText(quint64(declared)));
    }
    if (m_maximumSize >= 0 && unpacked > m_maximumSize)
        return QStringLiteral("The download from %1 was stopped: it passed %2, %3.")
            .arg(address, sizeText(quint64(m_maximumSize)), m_maximumSizeName);
    if (m_room >= 0 && unpacked > m_room)
        return QStringLiteral("The download from %1 was stopped: it passed the %2 free on the disk that holds %3.")
            .arg(address, sizeText(quint64(m_room)), folder);
    return QString();
}

// The first cause is kept. abort() may run replyFinished() and the finished handlers before it
// returns, so callers must return at once without touching this object.
void FileDownload::fail(const QString& error)
{
    if (m_failure.isEmpty())
        m_failure = error;
    if (m_reply)
        m_reply->abort();
}

void FileDownload::replyFinished()
{
    if (!m_reply)
        return;
    readAvailable();
    // Kept until this call ends: the reply is in the middle of telling its end.
    const std::unique_ptr<HttpReply> reply = std::move(m_reply);
    const int status = reply->status();
    const QString reason = reply->reasonPhrase();
    QString error;
    // The order matters: an aborted request also looks like a failed one, so the causes noted here
    // are asked first. A status such as 404 comes before the transfer's own error for the same
    // reason.
    if (!m_failure.isEmpty())
        error = m_failure;
    else if (const QUrl refused = reply->refusedRedirect(); !refused.isEmpty())
        error = QStringLiteral("The download from %1 was refused: the server sent it on, and %2")
                    .arg(shownAddress(), HttpAccess::notAllowedText(refused));
    else if (m_cancelled)
        error = QStringLiteral("The download was cancelled.");
    else if (m_timedOut)
        error = QStringLiteral("The request timed out.");
    else if (status != 0 && (status < 200 || status > 299))
        error = QStringLiteral("The server answered %1 %2.").arg(status).arg(reason).trimmed();
    else if (reply->failed())
        error = reply->errorString();
    else if (status == 0)
        error = QStringLiteral("The server gave no answer.");
    end(error.isEmpty(), error);
}

void FileDownload::end(bool succeeded, QString error)
{
    if (m_ended)
        return;
    m_ended = true;
    Scheduler::shared().cancel(m_timeoutCall);
    m_timeoutCall = 0;
    Scheduler::shared().cancel(m_rateCall);
    m_rateCall = 0;
    // A transfer can succeed while the compressed data inside it is cut short. A body without
    // bytes never chose a decoder, so there is nothing to ask.
    if (succeeded && m_decoder && !m_decoder->finish()) {
        succeeded = false;
        error =
            QStringLiteral("The download from %1 could not be unpacked. %2").arg(shownAddress(), m_decoder->error());
    }
    if (m_file.isOpen()) {
        // QFile buffers its writes, so a full disk may show only here. flush() runs in either
        // case, but its error never replaces an earlier one.
        if (!m_file.flush() && succeeded) {
            succeeded = false;
            error = QStringLiteral("The file %1 could not be written: %2").arg(m_filePath, m_file.errorString());
        }
        m_file.close();
        // What a cancelled, stopped or failed download wrote is of no use to anyone.
        if (!succeeded)
            m_file.remove();
    }
    if (succeeded)
        m_md5Hex = m_hash.result().toHex();
    Q_EMIT finished(succeeded, error);
}
