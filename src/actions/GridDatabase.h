#pragma once

#include "GridAction.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// The one persistent store of the grid: "Actions.qvdb" in the application support folder, holding
// the categories, the grid actions and their option values. Every query reads the file and every
// change is written at once. Main thread only.
class GridDatabase {
public:
    static constexpr int SchemaVersion = 3;

    // A database at `dbPath`; nothing is opened until loadDatabase().
    explicit GridDatabase(const QString& dbPath);
    ~GridDatabase();
    GridDatabase(const GridDatabase&) = delete;
    GridDatabase& operator=(const GridDatabase&) = delete;

    // The shared database of the program, at the application support folder's "Actions.qvdb".
    static GridDatabase& sharedGridDatabase();
    // Drops the shared database, so that the next sharedGridDatabase() takes the folders anew
    // (tests that change HOME between cases).
    static void resetSharedGridDatabase();
    static QString defaultDbPath();

    QString dbPath() const { return m_dbPath; }
    sqlite3* db() const { return m_db; }

    bool dbExists() const;
    // Copies the initial database in when missing, opens and migrates it. A file that is not a
    // grid database is moved aside and replaced by the initial one.
    void loadDatabase();
    bool copyInInitalDb();
    void migrateDatabase();

    QList<QVariantMap> getCategories();
    // Number of grid actions of one type.
    qint64 getNumActionsWithType(const QString& type);
    qint64 getNumActionsForCategoryId(qint64 categoryId);
    // Whether a grid action of this type is in the "Actions" category.
    bool hasAddedActionWithType(const QString& type);
    GridActionPtr getGridActionWithType(const QString& type);
    QList<GridActionPtr> getActionsForCategory(qint64 categoryId);
    QList<GridActionPtr> getAllActions();
    // Logs and answers null when there is no such grid action.
    GridActionPtr getGridActionWithId(qint64 id);
    QVariantMap getExtraVariablesForActionId(qint64 id);
    GridActionPtr gridActionFromRowDict(const QVariantMap& row);

    // Inserts the row (a GridAction::actionDict()) and its option values in one transaction;
    // answers the new id, or 0 when nothing was stored.
    qint64 addAction(const QVariantMap& action, const QVariantMap& extraVariables);
    // Rewrites the row named by action["id"] and replaces its option values, all or nothing.
    bool updateAction(const QVariantMap& action, const QVariantMap& extraVariables);
    // Replaces every option value of the id, all or nothing.
    bool setExtraVariablesForActionId(qint64 id, const QVariantMap& extraVariables);
    // Writes one option value and leaves the others as they are in the file.
    bool setExtraVariableForActionId(qint64 id, const QString& name, const QVariant& value);
    bool removeExtraVariableForActionId(qint64 id, const QString& name);
    // Writes only the position column of each id (id -> position), all or nothing.
    bool updatePositions(const QMap<qint64, qint64>& positionsById);
    bool updateServicesKeyForActionId(qint64 id, const QString& servicesKey);
    // Each tile id with its key, all stored or none.
    bool updateServicesKeys(const QList<std::pair<qint64, QString>>& keys);
    bool deleteAction(const GridAction& action);
    bool deleteExtraVariablesForActionId(qint64 id);
    bool vacuum();

    // Runs a statement with its "(?)" parameters bound in order; answers every row.
    QList<QVariantMap> runQuery(const QString& statement, const QVariantList& parameters = {});

private:
    struct Binding {
        QVariantList positional;
        QVariantMap named;
    };

    bool open();
    void close();
    enum class Contents { GridDatabase, NotAGridDatabase, Damaged, Unreadable };
    Contents readContents();
    bool moveDamagedFileAside(Contents why);
    // A write the file did not take (read-only, full disk, input/output error) is shown to the user
    // once per launch; the program goes on.
    void reportFailedWrite(int resultCode, const QString& message);
    sqlite3_stmt* prepare(const QString& statement);
    bool bind(sqlite3_stmt* statement, const Binding& binding);
    // Runs a statement; answers false when it failed. Rows go to `rows` when given.
    bool execute(const QString& statement, const Binding& binding = {}, QList<QVariantMap>* rows = nullptr);
    // Runs a statement and hands each row, still in the statement, to `onRow`.
    bool executeVisiting(const QString& statement, const Binding& binding,
                         const std::function<void(sqlite3_stmt*)>& onRow);
    bool executePlain(const char* statement);
    bool inTransaction(const std::function<bool()>& body);
    bool insertExtraVariables(qint64 id, const QVariantMap& extraVariables);
    QList<GridActionPtr> gridActionsFromRows(const QList<QVariantMap>& rows);
    qint64 count(const QString& statement, const QVariantList& parameters);

    QString m_dbPath;
    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
    bool m_failedWriteReported = false;
};
