#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The built-in sharing actions. Only "Email" exists on this platform: dropped files go to the
// desktop's mail program as attachments through xdg-email, and a click opens a new message. It is
// listed only when xdg-email is installed and the desktop names a default program for "mailto:".
// One instance carries out one share or click and deletes itself when done.
class SharingServiceActions : public QObject {
    Q_OBJECT
public:
    static inline const QString EmailActionName = QStringLiteral("Email");
    static inline const QString MailtoMimeType = QStringLiteral("x-scheme-handler/mailto");

    // The sharing action files, made anew at each call.
    static QList<ActionFilePtr> sharingServiceActionFiles();
    static ActionFilePtr sharingServiceActionFileTemplate();
    // The icon of a sharing action by name; null for another name.
    static QImage iconForActionName(const QString& name);
    // The icon of the default mail program; null when it names none.
    static QImage emailIcon();
    // The mail program's .desktop file; null when none is set or xdg-email is missing.
    static QString defaultMailProgram();

    SharingServiceActions();

    // Attaches the dropped regular files to a new message. Folders can't be attached: they are
    // left out (and logged); with nothing left an alert says so.
    void shareItems(const QStringList& items, const GridActionPtr& gridAction);
    void handleClickWithAction(const GridActionPtr& gridAction);

    // The alert shown when the mail program could not be started or reported a failure.
    static void showLaunchFailedAlert();

private:
    GridActionPtr m_action;
};
