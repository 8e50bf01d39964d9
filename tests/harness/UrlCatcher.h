#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The desktop's browser and mail program are the outside world: set as the handler of a scheme
// (QDesktopServices::setUrlHandler(scheme, &catcher, "open")), this keeps the addresses handed to them.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};
