/*
 * Turns a long web address into a short one, either by handing the text to a grid tile or by one
 * POST to the service named in the settings. The built-in path runs from the address check through
 * the request to handleReply, and finishTaskWithSuccess closes it on success and failure alike; a
 * cancelled row goes through cancelRequest instead. m_finished is shared by both endings, so that
 * nothing is reported after the first one. The object has to be created with new, since its
 * endings call deleteLater.
 */
#include "ShortenURL.h"

#include "RecentlySharedController.h"

#include "BundleImages.h"
#include "EventsHandler.h"
#include "GridDatabase.h"
#include "HttpAccess.h"
#include "ImageHelpers.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "NotificationController.h"
#include "PasteboardHelpers.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "Truncate.h"
#include "UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QString kErrorShortening = QStringLiteral("Error shortening URL");

// Trimmed, so that a setting made only of spaces counts as not set in the checks that follow.
QString setting(const QString& key)
{
    return UserDefaults::standard().stringForKey(key).trimmed();
}
} // namespace

ShortenURL::ShortenURL() = default;

// A request still on its way is aborted with its reply.
ShortenURL::~ShortenURL() = default;

QImage ShortenURL::shortenerIcon()
{
    return BundleImages::imageNamed(QStringLiteral("shorten-url"), 2);
}

void ShortenURL::shortenURL(const QString& text)
{
    // A tile takes precedence over the built-in request. Once it has the text, nothing reports
    // back to this object, which is therefore given up at once.
    if (const GridActionPtr tile = GridDatabase::sharedGridDatabase().getGridActionWithType(ShortenURLActionType)) {
        EventsHandler handler;
        handler.createTaskForAction(tile, QStringList{text}, QStringLiteral("dragged"));
        deleteLater();
        return;
    }
    shortenURLUsingBuiltInMethod(text);
}

void ShortenURL::shortenURLUsingBuiltInMethod(const QString& text)
{
    // The row is made before any check, so that a refused address or a missing setting also ends a
    // task the user can see.
    m_taskStatus = TaskStatusController::sharedTaskStatusController().newTaskWithIcon(shortenerIcon());
    m_taskStatus->setIndeterminate(true);
    // With a service name of "Foo" the row reads "Getting Foo URL"; without one it reads "Getting
    // URL".
    QStringList words{QStringLiteral("Getting")};
    if (const QString name = setting(NameKey); !name.isEmpty())
        words << name;
    words << QStringLiteral("URL");
    m_taskStatus->setStatusText(words.join(QLatin1Char(' ')));
    connect(m_taskStatus.get(), &TaskStatus::cancelled, this, &ShortenURL::cancelRequest);

    const std::optional<QString> longURL = ensureValidURL(text);
    // ensureValidURL has already told the user, so only the task is left to end.
    if (!longURL) {
        finishTaskWithSuccess(false);
        return;
    }
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTasksDeterminateUpdated"), this);

    const QString address = setting(AddressKey);
    QUrl base(address);
    // A relative or host-less address can parse as valid, so the scheme and host are checked
    // separately.
    if (address.isEmpty() || !base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) {
        showFailedNotification(kErrorShortening);
        Log::error(QStringLiteral("%1:\nno shortening service address is set").arg(kErrorShortening));
        finishTaskWithSuccess(false);
        return;
    }
    // Resolving a relative name replaces whatever follows the last slash: the path "/v1" would
    // become "/url", while "/v1/" becomes "/v1/url".
    if (!base.path().endsWith(QLatin1Char('/')))
        base.setPath(base.path() + QLatin1Char('/'));
    QUrl url = base.resolved(QUrl(QStringLiteral("url")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), setting(APIKeyKey));
    url.setQuery(query);

    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("longUrl"), *longURL}}).toJson(QJsonDocument::Compact);
    m_reply = HttpAccess::send(request);
    if (!m_reply) {
        showFailedNotification(kErrorShortening);
        Log::error(QStringLiteral("%1:\nthe network could not be used").arg(kErrorShortening));
        finishTaskWithSuccess(false);
        return;
    }
    // Only the end of the reply is of interest, because handleReply reads the body in one go. The
    // long address is captured by value, as it has to outlive this method.
    m_reply->setCallbacks({{}, [this, url = *longURL] { handleReply(url); }});
}

void ShortenURL::handleReply(const QString& longURL)
{
    // Kept until this call ends: the reply is in the middle of telling its end.
    const std::unique_ptr<HttpReply> reply = std::move(m_reply);
    // A finished or cancelled task has no row left to end and must not touch the clipboard.
    if (m_finished || !reply)
        return;
    const int status = reply->status();
    const QByteArray data = reply->readAll();
    const QString responseText = QString::fromUtf8(data);

    if (!reply->failed() && status >= 200 && status < 300) {
        const QJsonObject answer = QJsonDocument::fromJson(data).object();
        // A body that is not a JSON object yields an empty object here, so malformed answers and a
        // missing "id" both end as an empty short address.
        const QString shortURL = answer.value(QStringLiteral("id")).toString();
        if (shortURL.isEmpty()) {
            showFailedNotification(kErrorShortening);
            Log::error(QStringLiteral("%1:\n%2").arg(kErrorShortening, responseText));
            finishTaskWithSuccess(false);
            return;
        }
        PasteboardHelpers::pasteURL(shortURL);
        const QImage icon = shortenerIcon();
        RecentlySharedController::sharedRecentlySharedController().addItem(
            {{QStringLiteral("item"), shortURL},
             {QStringLiteral("title"),
              QStringLiteral("%1 - %2").arg(Truncate::truncateToLength(longURL, 50), ShortenURLActionType)},
             {QStringLiteral("type"), 1},
             {QStringLiteral("icon"), ImageHelpers::squarePNGData(icon, 32)}});
        NotificationController::sharedNotificationController().sendNotificationWithName(
            QStringLiteral("Task Finished"), QStringLiteral("%1 Completed").arg(ShortenURLActionType),
            QStringLiteral("URL is now on clipboard"), icon);
        finishTaskWithSuccess(true);
        return;
    }

    // The service's own words are preferred: an answer of {"error":{"message":"Bad key"}} shows
    // "Bad key", and one without a message shows the general text.
    if (status >= 400) {
        const QJsonObject error = QJsonDocument::fromJson(data).object().value(QStringLiteral("error")).toObject();
        const QString message = error.value(QStringLiteral("message")).toString();
        showFailedNotification(message.isEmpty() ? kErrorShortening : message);
    }
    // The error text of a failed connection names the address, and with it the key.
    QString logged = responseText;
    if (logged.isEmpty()) {
        logged = reply->errorString();
        // An empty key is skipped, since replacing an empty string would insert the marker between
        // all the characters.
        if (const QString key = setting(APIKeyKey); !key.isEmpty())
            logged.replace(key, QStringLiteral("<key>"));
    }
    Log::error(QStringLiteral("%1:\n%2").arg(kErrorShortening, logged));
    finishTaskWithSuccess(false);
}

std::optional<QString> ShortenURL::ensureValidURL(const QString& text)
{
    QString address = text.trimmed();
    // This tolerant parse only looks for a scheme; the strict one below decides. Text such as
    // "mailto:someone" has a scheme but no host and is refused.
    if (QUrl(address).scheme().isEmpty())
        address.prepend(QStringLiteral("http://"));
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
        return address;
    showFailedNotification(QStringLiteral("Invalid URL"));
    return std::nullopt;
}

void ShortenURL::showFailedNotification(const QString& message)
{
    NotificationController::sharedNotificationController().sendNotificationWithName(
        QStringLiteral("Task Finished"), QStringLiteral("%1 Failed").arg(ShortenURLActionType), message,
        shortenerIcon());
}

void ShortenURL::finishTaskWithSuccess(bool success)
{
    if (m_finished)
        return;
    m_finished = true;
    // The member is emptied and the signals are disconnected before the row ends, so that ending
    // it can't lead back into cancelRequest.
    if (const std::shared_ptr<TaskStatus> row = std::exchange(m_taskStatus, nullptr)) {
        row->disconnect(this);
        row->finishWithFade(false);
    }
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskShowExitStatus"), this,
                                                         {{QStringLiteral("success"), success ? 1 : 0}});
    deleteLater();
}

void ShortenURL::cancelRequest()
{
    // The row ends itself and reports the failure; nothing of the answer may follow.
    m_finished = true;
    m_taskStatus.reset();
    m_reply.reset();
    deleteLater();
}
