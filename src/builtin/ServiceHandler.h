#pragma once

#include "PasteboardData.h"
#include "Scheduler.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// What other programs reach on the session bus: "runAction" opens the grid for files or text, so
// that the next tile clicked runs on them; "shortenURL" shortens a web address. The grid reads
// activatedViaServices() and pasteboard() until it closes (activationCompleted()). At launch the
// handler also gives stored tiles their services keys once. Main thread only.
class ServiceHandler : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.belmoxa.Quorvane3.Services")
public:
    static inline const QString ServiceName = QStringLiteral("com.belmoxa.Quorvane3");
    static inline const QString ObjectPath = QStringLiteral("/Services");
    // As the class information above names it.
    static inline const QString InterfaceName = QStringLiteral("com.belmoxa.Quorvane3.Services");
    static constexpr double OpenGridWait = 0.1;

    explicit ServiceHandler(QObject* parent = nullptr);
    ~ServiceHandler() override;

    // Takes the bus name and offers the two entries; answers false (logged) without a session bus or
    // when another program holds the name.
    bool registerOnSessionBus();

    // Answers the entries whose names can be used, having told the user about the others (names that
    // are not valid text); the program fills it in. Unset, every entry goes on.
    using NameCheck = std::function<QStringList(const QStringList& files)>;
    void setNameCheck(NameCheck check) { m_nameCheck = std::move(check); }
    // Tells the user about the files of a request that do not exist (paths as handed over); the program
    // fills it in. Unset, they are only logged.
    using MissingFilesReport = std::function<void(const QStringList& paths)>;
    void setMissingFilesReport(MissingFilesReport report) { m_missingFilesReport = std::move(report); }

    bool activatedViaServices() const { return m_activatedViaServices; }
    const PasteboardData& pasteboard() const { return m_pasteboard; }

    void openGridAfterWait();
    void activationCompleted();
    void assignServiceKeys();

    // Absolute paths and file URIs of this host that name existing files, in order; the others are
    // logged and left out, and the paths of those that do not exist are added to `missing`.
    static QStringList usableFiles(const QStringList& files, QStringList* missing = nullptr);

public Q_SLOTS:
    // The entries on the bus. `files` are absolute paths or file URIs; `text` is used when no file is.
    Q_SCRIPTABLE void runAction(const QStringList& files, const QString& text);
    Q_SCRIPTABLE void shortenURL(const QString& text);

private:
    PasteboardData m_pasteboard;
    NameCheck m_nameCheck;
    MissingFilesReport m_missingFilesReport;
    bool m_activatedViaServices = false;
    bool m_registered = false;
    Scheduler::CallId m_openGridWait = 0;
};
