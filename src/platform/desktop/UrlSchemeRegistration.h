#pragma once

#include <QObject>
#include <QString>

#include <thread>

// Makes "quorvane://" links reach a program that was never installed: when no desktop entry on the
// system handles the scheme, that entry (Exec and TryExec = `executable`, under a name of its own and
// marked as the program's) and the MIME package of the action types are written into the user's data
// folder and the desktop and MIME databases are refreshed. The program's own entry follows the program
// that runs (a build copy leaves one that names an installed copy); another entry that works is left
// alone, and a file the program did not write is never replaced.
class UrlSchemeRegistration : public QObject {
    Q_OBJECT
public:
    static inline const QString SchemeType = QStringLiteral("x-scheme-handler/quorvane");
    static inline const QString EntryName = QStringLiteral("quorvane-link-handler.desktop");
    static inline const QString MimePackageName = QStringLiteral("quorvane-mime.xml");

    explicit UrlSchemeRegistration(QObject* parent = nullptr);
    // Waits for a look that is under way.
    ~UrlSchemeRegistration() override;

    // Answers true when it wrote the entry; then the refresh runs in the background and `refreshed`
    // follows.
    bool registerIfUnhandled(const QString& executable);
    // The same on a thread of its own, since looking through every applications folder can take long:
    // `started` at once, `finished` on this object's thread once the entry is written (and the
    // databases refreshed) or found unneeded.
    void registerInBackground(const QString& executable);

    // The program's link entry in the user's applications folder.
    static QString userEntryPath();
    // Whether the entry lists `type` and the program its Exec key names can be started.
    static bool entryHandles(const QString& desktopFile, const QString& type);
    // The first desktop entry on the system that handles `type` (default applications first), or a
    // null string.
    static QString handlingEntry(const QString& type);

Q_SIGNALS:
    void refreshed();
    void started();
    void finished(bool written);

private:
    // Writes the entry and the MIME package when no working entry handles the scheme; any thread.
    static bool writeIfUnhandled(const QString& executable);
    static QByteArray userEntryText(const QString& executable);
    static bool writeUserEntry(const QByteArray& text);
    static bool writeMimePackage();
    void refreshDatabases();

    int m_refreshing = 0;
    std::thread m_thread;
};
