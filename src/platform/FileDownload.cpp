/*
 * Downloads one address into a file and hashes the bytes on the way. start() checks the address,
 * opens the file and sends the request; readAvailable() moves each piece to the file until
 * replyFinished() settles the outcome and end() reports it. While a reply is running, a cancel, a
 * timeout or a write failure just notes its cause and aborts the reply, so that they all meet in
 * replyFinished(). m_ended limits finished() to one emission and keeps an ended object from
 * starting again.
 */
#include "FileDownload.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Read in pieces this large at most, so that a fast server can't fill memory ahead of the disk.
constexpr qint64 ReadBufferSize = 256 * 1024;
} // namespace

QNetworkAccessManager& FileDownload::sharedNetworkAccessManager()
{
    // Made on the first call and not deleted, so its destruction plays no part in the program's
    // exit.
    static auto* manager = new QNetworkAccessManager;
    return *manager;
}

FileDownload::FileDownload(const QUrl& url, const QString& filePath, QObject* parent)
    : QObject(parent), m_url(url), m_filePath(filePath), m_file(filePath)
{
}

// The reply is disconnected before abort(), which emits finished() and would otherwise call
// replyFinished() on an object being destroyed.
FileDownload::~FileDownload()
{
    Scheduler::shared().cancel(m_timeoutCall);
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool FileDownload::isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // The host name is not resolved: plain http passes just for the name localhost or a loopback
    // address such as 127.0.0.1.
    const QHostAddress host(url.host());
    return url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host.isLoopback();
}

void FileDownload::start()
{
    if (m_reply || m_ended)
        return;
    if (!isAllowedAddress(m_url)) {
        end(false, QStringLiteral("The address %1 is not a secure web address.").arg(m_url.toString()));
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        end(false, QStringLiteral("The file %1 could not be written: %2").arg(m_filePath, m_file.errorString()));
        return;
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = sharedNetworkAccessManager().get(request);
    // Once this much is waiting the network layer stops reading, so readAvailable() has to drain
    // the buffer for the transfer to go on.
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::replyFinished);
    armTimeout();
}

void FileDownload::cancel()
{
    if (m_ended)
        return;
    // Must be set before abort(), which can run replyFinished() before it returns.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
    else
        end(false, QStringLiteral("The download was cancelled."));
}

// Runs at the start and again whenever data of a good answer comes in, so m_timeout limits the
// silence between pieces and not the length of the whole download.
void FileDownload::armTimeout()
{
    Scheduler& scheduler = Scheduler::shared();
    scheduler.cancel(m_timeoutCall);
    m_timeoutCall = scheduler.callAfter(
        m_timeout,
        [this] {
            m_timeoutCall = 0;
            m_timedOut = true;
            if (m_reply)
                m_reply->abort();
        },
        this);
}

void FileDownload::readAvailable()
{
    if (!m_reply)
        return;
    // Only a successful answer's body is kept; an error page is not what was asked for.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read before the status is judged: dropping an error page's body this way empties the limited
    // buffer, so the reply can reach its end.
    const QByteArray data = m_reply->readAll();
    if (status != 0 && (status < 200 || status > 299))
        return;
    armTimeout();
    if (data.isEmpty())
        return;
    if (m_file.write(data) != data.size()) {
        fail(QStringLiteral("The file %1 could not be written: %2").arg(m_filePath, m_file.errorString()));
        return;
    }
    // Reached after a complete write, so the hash and the count cover the same bytes that the file
    // took.
    m_hash.addData(data);
    m_received += data.size();
    // Counted as written, not as the network layer received it.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A total of -1 means that the server gave no length.
    Q_EMIT progress(m_received, length.isValid() ? length.toLongLong() : -1);
}

void FileDownload::fail(const QString& error)
{
    // The first error is kept, as it is the cause of what follows.
    if (m_failure.isEmpty())
        m_failure = error;
    if (m_reply)
        m_reply->abort();
}

void FileDownload::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Takes what is still buffered. It needs m_reply, which is therefore cleared further down, and
    // a write error here sets m_failure in time for the test below.
    readAvailable();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    QString error;
    // The object's own reasons come first, because each of them aborts the reply, which then
    // reports an error of its own. A 404 without such a reason gives "The server answered 404 Not
    // Found."
    if (!m_failure.isEmpty())
        error = m_failure;
    else if (m_cancelled)
        error = QStringLiteral("The download was cancelled.");
    else if (m_timedOut)
        error = QStringLiteral("The request timed out.");
    else if (status != 0 && (status < 200 || status > 299))
        error = QStringLiteral("The server answered %1 %2.").arg(status).arg(reason).trimmed();
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else if (status == 0)
        error = QStringLiteral("The server gave no answer.");
    // Cleared before end() emits finished(), so receivers find no reply in progress. The reply may
    // still be emitting its own signal, hence deleteLater().
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    end(error.isEmpty(), error);
}

void FileDownload::end(bool succeeded, QString error)
{
    if (m_ended)
        return;
    m_ended = true;
    Scheduler::shared().cancel(m_timeoutCall);
    m_timeoutCall = 0;
    if (m_file.isOpen()) {
        // Buffered bytes may fail to reach the file as late as this, which turns a success into a
        // failure; an earlier error keeps its text. A partial file is left in place.
        if (!m_file.flush() && succeeded) {
            succeeded = false;
            error = QStringLiteral("The file %1 could not be written: %2").arg(m_filePath, m_file.errorString());
        }
        m_file.close();
    }
    if (succeeded)
        m_md5Hex = m_hash.result().toHex();
    // Comes last, so that after a success receivers find the file closed and m_md5Hex filled.
    Q_EMIT finished(succeeded, error);
}
