#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class TaskRunner;

// One run of one action: the event that started it, the grid action (or, for the tests and
// authorisations of option panels, only the action file), the dropped items and the variables.
// Running writes the task description file and starts a TaskRunner; the running tasks hold the
// task until its runner completes, so its maker need not keep it.
//
// The description file, UTF-8 with LF line ends, reads:
//   ACTION: "<task path>"
//   EVENT: "<event>"
//   VARIABLE: "<key>" "<value>"      (one per variable)
//   ITEMS: "<item>" "<item>"         (only with items; no LF after the last line)
// Inside the quotes every key, value and item is escaped: backslash as \\, double quote as \",
// CR as \r and LF as \n, so that no value can end its line or forge another.
class Task : public QObject, public std::enable_shared_from_this<Task> {
    Q_OBJECT
public:
    static std::shared_ptr<Task> create();
    ~Task() override;

    GridActionPtr gridAction() const { return m_gridAction; }
    void setGridAction(const GridActionPtr& gridAction) { m_gridAction = gridAction; }
    ActionFilePtr actionFile() const { return m_actionFile; }
    void setActionFile(const ActionFilePtr& actionFile) { m_actionFile = actionFile; }
    // "dragged", "clicked", "test_connection", "authorize" or "get_token".
    QString event() const { return m_event; }
    void setEvent(const QString& event) { m_event = event; }
    // The dropped file paths, or one element holding dropped text; empty for a click.
    QStringList items() const { return m_items; }
    void setItems(const QStringList& items) { m_items = items; }
    const QVariantMap& variables() const { return m_variables; }
    QVariantMap& variables() { return m_variables; }
    void setVariables(const QVariantMap& variables) { m_variables = variables; }
    // Set once the description file has been written.
    QString taskDescriptionPath() const { return m_taskDescriptionPath; }
    TaskRunner* taskRunner() const { return m_taskRunner.get(); }

    // The grid action's type, else the action's name: the name shown in notifications.
    QString actionType() const;
    // The grid action's icon, else the action's.
    QImage actionIcon() const;

    // Writes the description and starts the runner; a task whose description cannot be made or
    // written does not run and is not registered.
    void run();
    void runWithTaskDescription(const std::optional<QString>& taskDescription);
    void appendDebugConsoleInfo();
    // None when the grid action is gone, the action is not installed or the login is missing.
    // Masked: the form for the debug console, secrets shown as "••••".
    std::optional<QString> generateTaskDescription(bool masked);
    // "http_proxy" and "https_proxy" when the system names such proxies. What only the network module
    // can read is asked of it only for a task that `reachesNetwork`, or once it is loaded anyway.
    static QVariantMap proxyVariables(bool reachesNetwork = true);
    static QVariantMap obfuscateVariables(const QVariantMap& variables);
    // The path written, or a null string.
    QString writeTaskDescriptionFile(const std::optional<QString>& taskDescription);
    // Why the last write failed.
    QString writeError() const { return m_writeError; }
    static std::optional<QVariantMap> constantVariablesForActionFile(const ActionFilePtr& actionFile);
    // The "Tasks" folder of the application support folder (owner only), or a null string.
    static QString tasksDirectory();
    static QString generateTaskDescriptionPath();
    static QString randomId();
    // Deletes the description file unless "KeepTaskDescriptionFiles" is on.
    void cleanup();
    // A task to run again: the same event, grid action, action file, items and variables.
    std::shared_ptr<Task> copy() const;

    // Removes the description files a previous run of the program left behind; called at launch.
    // With "KeepTaskDescriptionFiles" on they stay, as the user asked to keep them.
    static void removeStaleTaskDescriptionFiles();
    // The escaping used inside the quotes of the description file.
    static QString escaped(const QString& text);
    static QString textForValue(const QVariant& value);

    static const QString MaskedValue;

private:
    struct Description {
        QString plain;
        QString masked;
    };

    Task();
    // The description and its masked form, from one reading of the grid action and keychain.
    std::optional<Description> describe();
    QString assemble(const QVariantMap& variables, const QString& itemsText) const;
    // A task that could not be written fails where the user sees it: the console, the status item
    // and a notification.
    void failToStart();

    GridActionPtr m_gridAction;
    ActionFilePtr m_actionFile;
    QString m_event;
    QStringList m_items;
    QVariantMap m_variables;
    QString m_taskDescriptionPath;
    QString m_writeError;
    std::optional<QString> m_maskedDescription;
    std::unique_ptr<TaskRunner> m_taskRunner;
};
