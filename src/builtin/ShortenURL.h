#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class HttpReply;
class TaskStatus;

// Shortens a web address chosen through the Services entry. A "Shorten URL" tile in the grid gets the
// text as a drop; otherwise the program asks the shortening service named by the settings itself:
// one JSON request, the short address on the clipboard and in Recently Shared, a task row while it
// works and a user notification at the end. One object per request; it deletes itself when done.
class ShortenURL : public QObject {
    Q_OBJECT
public:
    static inline const QString ShortenURLActionType = QStringLiteral("Shorten URL");
    // The service's base address (its path ends in "/"), display name and API key.
    static inline const QString AddressKey = QStringLiteral("URLShortenerAddress");
    static inline const QString NameKey = QStringLiteral("URLShortenerName");
    static inline const QString APIKeyKey = QStringLiteral("URLShortenerKey");

    ShortenURL();
    ~ShortenURL() override;

    void shortenURL(const QString& text);
    void shortenURLUsingBuiltInMethod(const QString& text);
    // The address with "http://" put in front when it has no scheme; none (after the failure
    // notification) when it has no host.
    std::optional<QString> ensureValidURL(const QString& text);
    void showFailedNotification(const QString& message);
    void finishTaskWithSuccess(bool success);

    const std::shared_ptr<TaskStatus>& taskStatus() const { return m_taskStatus; }
    static QImage shortenerIcon();

private:
    void handleReply(const QString& longURL);
    void cancelRequest();

    std::shared_ptr<TaskStatus> m_taskStatus;
    std::unique_ptr<HttpReply> m_reply;
    bool m_finished = false;
};
