#pragma once

#include <QObject>
#include <QString>

// Makes "quorvane://" links reach a program that was never installed: when no desktop entry on the
// system handles the scheme, or the user's own entry names an executable that is gone, the user's
// own entry (Exec = `executable`) and the MIME package of the action types are written into the
// user's data folder and the desktop and MIME databases are refreshed. An entry that works is left
// alone.
class UrlSchemeRegistration : public QObject {
    Q_OBJECT
public:
    static inline const QString SchemeType = QStringLiteral("x-scheme-handler/quorvane");
    static inline const QString EntryName = QStringLiteral("quorvane.desktop");
    static inline const QString MimePackageName = QStringLiteral("quorvane-mime.xml");

    explicit UrlSchemeRegistration(QObject* parent = nullptr);

    // Answers true when it wrote the user's entry; then the refresh runs in the background and
    // `refreshed` follows.
    bool registerIfUnhandled(const QString& executable);

    // The user's own entry: "quorvane.desktop" in the user's applications folder.
    static QString userEntryPath();
    // Whether the entry lists `type` and the program its Exec key names can be started.
    static bool entryHandles(const QString& desktopFile, const QString& type);
    // The first desktop entry on the system that handles `type` (default applications first), or a
    // null string.
    static QString handlingEntry(const QString& type);

Q_SIGNALS:
    void refreshed();

private:
    bool writeUserEntry(const QString& executable);
    bool writeMimePackage();
    void refreshDatabases();

    int m_refreshing = 0;
};
