/*
 * Opens, checks, repairs and migrates the SQLite file that holds the grid, and turns its rows into
 * GridAction objects and back. loadDatabase() has to run before any query: it leaves either an
 * open, checked connection or none, and without one every query fails or comes back empty. Queries
 * with values go through executeVisiting(), which takes a cached statement from prepare(), binds,
 * steps and resets it; transaction control goes through executePlain(). Changes of several
 * statements are wrapped in inTransaction(), so a tile and its option values are stored together
 * or not at all. Failures are logged, and a file that cannot be written is also shown to the user
 * once.
 */
#include "GridDatabase.h"

#include "Alert.h"
#include "BundleLocator.h"
#include "DamagedFile.h"
#include "DirectoryLocations.h"
#include "Icons.h"
#include "Log.h"
#include "Scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

// Made by the first sharedGridDatabase() call and destroyed by resetSharedGridDatabase(); a
// reference taken before a reset dangles after it.
std::unique_ptr<GridDatabase> g_shared;

QString supportFolder()
{
    const QString folder = DirectoryLocations::applicationSupportDirectory();
    // Null when it could not be made (logged there); the path still names where it belongs, so
    // that what follows fails and reports instead of using some other place.
    if (folder.isNull())
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvane 3");
    return folder;
}

// Goes by the type of the stored cell, not the declared type of its column. The bytes are copied
// into the QVariant because SQLite's buffers last only until the next step or reset. SQL NULL
// becomes an invalid QVariant.
QVariant columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        // The text is asked for before its length, because this call may convert the cell to UTF-8
        // and the byte count must describe the converted text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(statement, column)));
    }
    default:
        return QVariant();
    }
}

// Returns SQLite's result code. Only an invalid QVariant becomes NULL; a valid one holding a null
// QString is stored as empty text. Types without a case of their own are stored as their
// toString() text, so a map, which has no such text, ends up as an empty string.
int bindValue(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (!value.isValid())
        return sqlite3_bind_null(statement, index);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        // An empty array has no data pointer, which SQLite would take as NULL.
        if (data.isEmpty())
            return sqlite3_bind_zeroblob(statement, index, 0);
        // SQLITE_TRANSIENT makes SQLite take its own copy; `data` is gone when this function
        // returns, before the statement is stepped.
        return sqlite3_bind_blob64(statement, index, data.constData(), sqlite3_uint64(data.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        // Likewise an empty text stays text, not NULL.
        return sqlite3_bind_text64(statement, index, text.isNull() ? "" : text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

} // namespace

// Only remembers the path. The file is neither opened nor created until loadDatabase().
GridDatabase::GridDatabase(const QString& dbPath) : m_dbPath(dbPath) {}

GridDatabase::~GridDatabase()
{
    close();
}

GridDatabase& GridDatabase::sharedGridDatabase()
{
    if (!g_shared)
        g_shared = std::make_unique<GridDatabase>(defaultDbPath());
    return *g_shared;
}

// Destroys the object and so closes its connection. The next sharedGridDatabase() call makes a new
// one, which needs its own loadDatabase().
void GridDatabase::resetSharedGridDatabase()
{
    g_shared.reset();
}

QString GridDatabase::defaultDbPath()
{
    return supportFolder() + QStringLiteral("/Actions.qvdb");
}

// Asks the disk, not the connection. Once loadDatabase() has copied the initial file in, this is
// true, so a caller who wants to know whether this is a first launch must ask before loading.
bool GridDatabase::dbExists() const
{
    return QFileInfo::exists(m_dbPath);
}

// May be called again, since it closes the old connection first. Each early return leaves m_db
// null, so later queries fail quietly in prepare() instead of working on a file that was not
// accepted.
void GridDatabase::loadDatabase()
{
    close();
    if (!dbExists())
        copyInInitalDb();
    if (!open())
        return;
    Contents contents = readContents();
    if (contents == Contents::NotAGridDatabase || contents == Contents::Damaged) {
        // A file without the grid's tables, or damaged, would show an empty grid and lose every
        // change; keep it for the person to inspect and start again from the initial database.
        close();
        // The order matters: QFile::copy() does not overwrite, so the damaged file has to be out
        // of the way before the initial one can take its name. If the move fails, the damaged file
        // stays where it is and nothing is opened.
        if (!moveDamagedFileAside(contents) || !copyInInitalDb() || !open())
            return;
        // The fresh copy is judged by the same check, but only once: a bad initial database ends
        // the load here instead of being moved aside and copied again without end.
        contents = readContents();
        if (contents == Contents::NotAGridDatabase || contents == Contents::Damaged) {
            Log::error(QStringLiteral("The initial actions database at %1 is not usable")
                           .arg(BundleLocator::pathForResource(QStringLiteral("Actions.qvdb"))));
            close();
            return;
        }
    }
    if (contents == Contents::Unreadable) {
        // Locked or unreadable for now: the file may be sound, so it is left as it is.
        Log::error(QStringLiteral("Error opening database!"));
        close();
        return;
    }
    // Reached only with an open file that has the grid's tables and passed the page check, so the
    // migration steps can rely on those tables.
    migrateDatabase();
    // The check above read every page of the file; the grid reads its rows again from the system's
    // file cache when it needs them.
    if (m_db)
        sqlite3_db_release_memory(m_db);
}

// Fails when a file already exists at m_dbPath, since QFile::copy() never replaces one. The result
// of mkpath() is not looked at: a folder that could not be made shows up as a failed copy just
// below.
bool GridDatabase::copyInInitalDb()
{
    const QString source = BundleLocator::pathForResource(QStringLiteral("Actions.qvdb"));
    QDir().mkpath(QFileInfo(m_dbPath).absolutePath());
    QFile file(source);
    if (!file.copy(m_dbPath)) {
        Log::error(QStringLiteral("Error creating intial actions database: %1").arg(file.errorString()));
        return false;
    }
    // A copy keeps the source's mode, and a read-only file would make SQLite open it read-only.
    // The file holds tokens and user names: owner only.
    if (!QFile::setPermissions(m_dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Log::error(QStringLiteral("Error creating intial actions database: cannot make %1 writable").arg(m_dbPath));
        return false;
    }
    return true;
}

// Opening alone does not prove that the file is a database, because SQLite reads its header only
// when a statement first needs it. That is why loadDatabase() calls readContents() straight
// afterwards.
bool GridDatabase::open()
{
    // No creation: a file that could not be copied in is no grid database, and a missing file
    // must still mark the next launch as the first.
    const QByteArray path = QFile::encodeName(m_dbPath);
    // Each connection's page cache would take room for 20 pages at once, whether the file has them
    // or not; it grows a page at a time instead. Only before SQLite's first use, which this is.
    static const bool pagesOneByOne = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    Q_UNUSED(pagesOneByOne);
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        Log::error(QStringLiteral("Error opening database!"));
        // SQLite usually hands out a connection even when opening fails, and it carries the error;
        // it must be closed too, or it leaks.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Another program reading the file briefly holds it; wait rather than fail.
    sqlite3_busy_timeout(m_db, 2000);
    return true;
}

// Statements are finalized first because sqlite3_close() refuses to close a connection that still
// has any. Clearing the cache keeps prepare() from returning pointers of the old connection after
// a reopen. With nothing open, this does nothing.
void GridDatabase::close()
{
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

// Needs an open connection. It looks first at the table names, then at the pages, so that a file
// of some other kind is told apart from a grid database with damage in it.
GridDatabase::Contents GridDatabase::readContents()
{
    // Asked directly rather than through execute(), which would log: a damaged file is reported
    // once, by moveDamagedFileAside().
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    QStringList names;
    if (rc == SQLITE_OK) {
        // The loop leaves its last result in rc: SQLITE_DONE after a full read, otherwise the
        // error that the tests below sort out.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            names.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    // A file that is not SQLite at all is noticed here, at the first read, and is treated like one
    // without the grid's tables.
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
        return Contents::NotAGridDatabase;
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        return Contents::Unreadable;
    const bool complete = names.contains(QStringLiteral("categories")) && names.contains(QStringLiteral("actions")) &&
                          names.contains(QStringLiteral("action_variables"));
    if (!complete)
        return Contents::NotAGridDatabase;
    // Damage in the middle of the file shows only when its pages are read; look at all of them now,
    // rather than show an empty grid later.
    QString verdict;
    // The argument 1 stops the check at the first problem found, which is enough for a yes or no.
    // A sound file answers with one row holding "ok".
    rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    // A file in use by another program says nothing about its state, so this is sorted out before
    // the verdict is read; otherwise a sound but locked file would be moved aside. The mask
    // reduces an extended code to its basic one.
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return Contents::Unreadable;
    return verdict == QLatin1String("ok") ? Contents::GridDatabase : Contents::Damaged;
}

// The connection must be closed before this is called, as loadDatabase() does. False means that
// the file is still in its old place and no alert was shown.
bool GridDatabase::moveDamagedFileAside(Contents why)
{
    QString error;
    const QString aside = DamagedFile::moveAside(m_dbPath, &error);
    if (aside.isEmpty()) {
        Log::error(QStringLiteral("The actions database at %1 is damaged and could not be moved aside: %2")
                       .arg(m_dbPath, error));
        return false;
    }
    // The journal of the damaged file must not be applied to the new one.
    QFile::remove(m_dbPath + QStringLiteral("-journal"));
    Log::error(
        QStringLiteral("The actions database at %1 %2; it was moved to %3 and the initial database put in its "
                       "place")
            .arg(m_dbPath,
                 why == Contents::Damaged ? QStringLiteral("is damaged") : QStringLiteral("lacks the grid's tables"),
                 aside));
    // The user's tiles are in the moved file: say where, once.
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("The grid's data could not be read");
    alert.text = QStringLiteral("The file that holds the grid was damaged. It was moved to\n\n%1\n\nand the grid "
                                "starts again with its first tiles.")
                     .arg(QDir::toNativeSeparators(aside));
    alert.run();
    return true;
}

// Steps are chosen by the stored version. From 1, the category is renamed and services_key added;
// from 2, only services_key is added; from 3, no step runs and the same number is written again.
void GridDatabase::migrateDatabase()
{
    if (!m_db)
        return;
    // user_version lives in the database file and follows the transaction, so the changes and the
    // new number are committed together. If the program ends before COMMIT, the next load finds
    // the old version and starts over.
    executePlain("BEGIN");
    QList<QVariantMap> rows;
    execute(QStringLiteral("PRAGMA user_version"), {}, &rows);
    const qint64 version = rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("user_version")).toLongLong();
    if (version <= 2)
        Log::info(QStringLiteral("Migrating database from version %1 to %2").arg(version).arg(SchemaVersion));
    if (version == 1)
        execute(QStringLiteral("UPDATE categories SET name = 'Actions' WHERE name = 'Installed Actions' and id = 2"));
    if (version == 1 || version == 2)
        execute(QStringLiteral("ALTER TABLE actions ADD COLUMN 'services_key' TEXT"));
    executePlain("PRAGMA user_version = 3");
    executePlain("COMMIT");
}

// Statements are cached by their SQL text and belong to m_statements until close(), so callers
// reset them but never finalize them. Each different text stays in the cache, so values belong in
// parameters. The same text must not be run again from its own row callback: both runs would share
// one statement.
sqlite3_stmt* GridDatabase::prepare(const QString& statement)
{
    if (!m_db)
        return nullptr;
    if (sqlite3_stmt* cached = m_statements.value(statement))
        return cached;
    sqlite3_stmt* prepared = nullptr;
    const QByteArray sql = statement.toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &prepared, nullptr) != SQLITE_OK) {
        Log::error(
            QStringLiteral("Database error in \"%1\": %2").arg(statement, QString::fromUtf8(sqlite3_errmsg(m_db))));
        sqlite3_finalize(prepared);
        return nullptr;
    }
    m_statements.insert(statement, prepared);
    return prepared;
}

// Positional values count from 0 in the list but from 1 in SQLite, so item 0 goes to parameter 1.
// Named keys come without the colon: "category_id" is looked up as ":category_id". A key that the
// statement does not use is skipped, and a parameter without a value stays NULL. Binding stops at
// the first error.
bool GridDatabase::bind(sqlite3_stmt* statement, const Binding& binding)
{
    int rc = SQLITE_OK;
    for (int i = 0; i < binding.positional.size() && rc == SQLITE_OK; ++i)
        rc = bindValue(statement, i + 1, binding.positional.at(i));
    for (auto it = binding.named.cbegin(); it != binding.named.cend() && rc == SQLITE_OK; ++it) {
        const QByteArray name = ':' + it.key().toUtf8();
        if (const int index = sqlite3_bind_parameter_index(statement, name.constData()))
            rc = bindValue(statement, index, it.value());
    }
    return rc == SQLITE_OK;
}

// Appends one map per row, from column name to value; the list is not cleared first, and after an
// error it keeps the rows read so far. Without `rows` the statement still runs to its end. Of two
// columns with the same name, the later one wins.
bool GridDatabase::execute(const QString& statement, const Binding& binding, QList<QVariantMap>* rows)
{
    QStringList names;
    return executeVisiting(statement, binding, [&](sqlite3_stmt* prepared) {
        if (!rows)
            return;
        const int columns = sqlite3_column_count(prepared);
        if (names.isEmpty()) {
            for (int c = 0; c < columns; ++c)
                names.append(QString::fromUtf8(sqlite3_column_name(prepared, c)));
        }
        QVariantMap row;
        for (int c = 0; c < columns; ++c)
            row.insert(names.at(c), columnValue(prepared, c));
        rows->append(row);
    });
}

// Calls onRow for each row while the statement stands on it, so the callback must copy what it
// wants to keep. True means that the statement ran to its end, even if it found or changed no row.
bool GridDatabase::executeVisiting(const QString& statement, const Binding& binding,
                                   const std::function<void(sqlite3_stmt*)>& onRow)
{
    sqlite3_stmt* prepared = prepare(statement);
    if (!prepared)
        return false;
    bool ok = bind(prepared, binding);
    if (ok) {
        int rc;
        while ((rc = sqlite3_step(prepared)) == SQLITE_ROW)
            onRow(prepared);
        ok = rc == SQLITE_DONE;
    }
    if (!ok) {
        // Copied into a QString at once, because SQLite's message may be overwritten by the next
        // call on this connection.
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        Log::error(QStringLiteral("Database error in \"%1\": %2").arg(statement, message));
        // A failed read is only logged; only a statement that would change the file can lead to
        // the alert about lost changes.
        if (!sqlite3_stmt_readonly(prepared))
            reportFailedWrite(sqlite3_extended_errcode(m_db), message);
    }
    // Done after success and failure alike, since the statement goes back to the cache. Without
    // the reset, the next bind would be refused; without clearing, a parameter not given next time
    // would keep its old value, because a reset leaves bindings alone.
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    return ok;
}

// For fixed statements without values or wanted rows, such as SAVEPOINT, COMMIT and VACUUM. They
// bypass the statement cache.
bool GridDatabase::executePlain(const char* statement)
{
    if (!m_db)
        return false;
    char* error = nullptr;
    if (sqlite3_exec(m_db, statement, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "");
        Log::error(QStringLiteral("Database error in \"%1\": %2").arg(QString::fromUtf8(statement), message));
        sqlite3_free(error);
        reportFailedWrite(sqlite3_extended_errcode(m_db), message);
        return false;
    }
    return true;
}

void GridDatabase::reportFailedWrite(int resultCode, const QString& message)
{
    // Extended codes keep the basic code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF is 10, SQLITE_IOERR.
    switch (resultCode & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        break;
    default:
        return; // a refused statement, not a file that can't be written
    }
    // One alert is enough: with a full disk every further change would raise another. Later
    // failures are still logged by the callers.
    if (m_failedWriteReported)
        return;
    m_failedWriteReported = true;
    // Shown on the next turn of the event loop, not in the middle of the change that failed.
    const QString path = QDir::toNativeSeparators(m_dbPath);
    // The path and message are captured by value and `this` is not, so the alert still works if
    // the database object has been destroyed by then.
    Scheduler::shared().callAfter(0, [path, message] {
        Alert alert;
        alert.style = Alert::Style::Warning;
        alert.title = QStringLiteral("Changes to the grid could not be saved");
        alert.text = QStringLiteral("Quorvane could not write to\n\n%1\n\n%2\n\nIt goes on working, but changes "
                                    "to the grid are lost until the file can be written again.")
                         .arg(path, message);
        alert.run();
    });
}

// Runs `body` and keeps its changes only if it returns true and the release succeeds. If the
// savepoint cannot be set, the body does not run. For example, when a tile's second option value
// fails to insert, its row and the first value are undone as well.
bool GridDatabase::inTransaction(const std::function<bool()>& body)
{
    // A savepoint nests inside any transaction already open.
    if (!executePlain("SAVEPOINT grid_change"))
        return false;
    if (body() && executePlain("RELEASE grid_change"))
        return true;
    // ROLLBACK TO undoes the changes but leaves the savepoint itself open; the RELEASE after it
    // removes it, so that the connection does not stay inside a transaction.
    executePlain("ROLLBACK TO grid_change");
    executePlain("RELEASE grid_change");
    return false;
}

QList<QVariantMap> GridDatabase::getCategories()
{
    QList<QVariantMap> rows;
    execute(QStringLiteral("SELECT * FROM categories"), {}, &rows);
    return rows;
}

// The result is looked up under the column name SQLite gives the expression, which is its text as
// written. The statement must therefore say COUNT(*) exactly, in capitals and without an alias, or
// the answer is 0. A failed query also gives 0.
qint64 GridDatabase::count(const QString& statement, const QVariantList& parameters)
{
    QList<QVariantMap> rows;
    if (!execute(statement, {parameters, {}}, &rows) || rows.isEmpty())
        return 0;
    return rows.first().value(QStringLiteral("COUNT(*)")).toLongLong();
}

qint64 GridDatabase::getNumActionsWithType(const QString& type)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM actions WHERE type = (?)"), {type});
}

qint64 GridDatabase::getNumActionsForCategoryId(qint64 categoryId)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM actions WHERE category_id = (?)"), {categoryId});
}

// Looks only at tiles in ActionsCategoryId, whereas getNumActionsWithType() counts the type in all
// categories. A failed query reads as not added.
bool GridDatabase::hasAddedActionWithType(const QString& type)
{
    // The rows are enough; no need to build grid actions and load their icons.
    QList<QVariantMap> rows;
    execute(QStringLiteral("SELECT * FROM actions WHERE category_id = (?) ORDER BY position"),
            {{ActionsCategoryId}, {}}, &rows);
    for (const QVariantMap& row : rows) {
        if (row.value(QStringLiteral("type")).toString() == type)
            return true;
    }
    return false;
}

// Searches every category. When several tiles have this type, which one comes back is not defined,
// as the query asks for no order.
GridActionPtr GridDatabase::getGridActionWithType(const QString& type)
{
    QList<QVariantMap> rows;
    execute(QStringLiteral("SELECT * FROM actions WHERE type = (?) LIMIT 1"), {{type}, {}}, &rows);
    return rows.isEmpty() ? nullptr : gridActionFromRowDict(rows.first());
}

// Each call builds new GridAction objects, so a change to one is not seen in those from an earlier
// call until it is stored and read again.
QList<GridActionPtr> GridDatabase::getActionsForCategory(qint64 categoryId)
{
    QList<QVariantMap> rows;
    execute(QStringLiteral("SELECT * FROM actions WHERE category_id = (?) ORDER BY position"), {{categoryId}, {}},
            &rows);
    return gridActionsFromRows(rows);
}

// The order ignores the category: tiles of different categories are mixed by their position
// numbers.
QList<GridActionPtr> GridDatabase::getAllActions()
{
    QList<QVariantMap> rows;
    execute(QStringLiteral("SELECT * FROM actions ORDER BY position"), {}, &rows);
    return gridActionsFromRows(rows);
}

GridActionPtr GridDatabase::getGridActionWithId(qint64 id)
{
    QList<QVariantMap> rows;
    execute(QStringLiteral("SELECT * FROM actions WHERE id = (?)"), {{id}, {}}, &rows);
    if (rows.isEmpty()) {
        Log::info(QStringLiteral("GridAction with ID %1 not found").arg(id));
        return nullptr;
    }
    return gridActionFromRowDict(rows.first());
}

// Each row costs one more query for its option values, so 40 tiles mean 40 further runs of one
// cached statement. The rows were all collected beforehand, so no outer query is still being
// stepped meanwhile.
QList<GridActionPtr> GridDatabase::gridActionsFromRows(const QList<QVariantMap>& rows)
{
    QList<GridActionPtr> actions;
    actions.reserve(rows.size());
    for (const QVariantMap& row : rows)
        actions.append(gridActionFromRowDict(row));
    return actions;
}

// Returns an empty map for a tile without option values and also when the query fails at the
// start. If a name is stored twice, the row read last wins.
QVariantMap GridDatabase::getExtraVariablesForActionId(qint64 id)
{
    // Read straight from the statement: this runs once for every grid action loaded.
    QVariantMap values;
    int nameColumn = -1, valueColumn = -1, blobColumn = -1;
    executeVisiting(QStringLiteral("SELECT * FROM action_variables WHERE action_id = (?)"), {{id}, {}},
                    [&](sqlite3_stmt* row) {
                        // Columns are found by name at the first row and remembered for the rest,
                        // so the code does not depend on their order in the table. An index of -1
                        // means that the table has no such column.
                        if (nameColumn < 0) {
                            for (int c = 0; c < sqlite3_column_count(row); ++c) {
                                const QByteArray column = sqlite3_column_name(row, c);
                                if (column == "variable_name")
                                    nameColumn = c;
                                else if (column == "variable_value")
                                    valueColumn = c;
                                else if (column == "variable_value_blob")
                                    blobColumn = c;
                            }
                        }
                        if (nameColumn < 0)
                            return;
                        // The blob column wins whenever it is not NULL. An empty byte array was
                        // bound as a blob of length zero, which is not NULL, so it comes back as
                        // an empty array rather than as a missing value.
                        const bool isData = blobColumn >= 0 && sqlite3_column_type(row, blobColumn) != SQLITE_NULL;
                        const QVariant value = isData             ? columnValue(row, blobColumn)
                                               : valueColumn >= 0 ? columnValue(row, valueColumn)
                                                                  : QVariant();
                        values.insert(columnValue(row, nameColumn).toString(), value);
                    });
    return values;
}

GridActionPtr GridDatabase::gridActionFromRowDict(const QVariantMap& row)
{
    auto action = std::make_shared<GridAction>();
    // A NULL or absent column gives a null QString, which keeps "no key" or "no bundled icon"
    // apart from an empty text.
    const auto text = [&row](const char* column) {
        const QVariant value = row.value(QLatin1String(column));
        return value.isValid() ? value.toString() : QString();
    };
    action->setName(text("name"));
    action->setServicesKey(text("services_key"));
    action->setType(text("type"));
    action->setBundledIcon(text("bundled_icon"));
    action->setPosition(row.value(QStringLiteral("position")).toLongLong());
    action->setAId(row.value(QStringLiteral("id")).toLongLong());
    action->setCategory(row.value(QStringLiteral("category_id")).toLongLong());
    // Has to come after setAId(), whose value it uses to find the option values.
    action->setExtraVariables(getExtraVariablesForActionId(action->aId()));
    action->setUsingDefaultIcon(row.value(QStringLiteral("using_default_icon")).toLongLong() != 0);
    // The grid only needs each icon at its drawn size (iconForDisplaySize); decoding every
    // 512 by 512 file here cost time and memory for nothing.
    action->loadIconOnFirstUse();
    return action;
}

// Only adds rows, so callers first delete the old ones or use a fresh id, and they call it inside
// inTransaction() because it stops at the first failure. Byte arrays go to variable_value_blob and
// everything else to variable_value, as getExtraVariablesForActionId() expects. Types may change
// on the way: a bool is bound as the integer 0 or 1.
bool GridDatabase::insertExtraVariables(qint64 id, const QVariantMap& extraVariables)
{
    for (auto it = extraVariables.cbegin(); it != extraVariables.cend(); ++it) {
        const bool isData = it.value().metaType().id() == QMetaType::QByteArray;
        const QString statement =
            isData
                ? QStringLiteral(
                      "INSERT INTO action_variables (action_id, variable_name, variable_value_blob) VALUES (?, ?, ?)")
                : QStringLiteral(
                      "INSERT INTO action_variables (action_id, variable_name, variable_value) VALUES (?, ?, ?)");
        if (!execute(statement, {{id, it.key(), it.value()}, {}}))
            return false;
    }
    return true;
}

// Returns the id of the new row, or 0 when nothing was stored. The keys of `action` must match the
// names in the statement; one that is missing is stored as NULL.
qint64 GridDatabase::addAction(const QVariantMap& action, const QVariantMap& extraVariables)
{
    qint64 newId = 0;
    const bool stored = inTransaction([&] {
        if (!execute(QStringLiteral("INSERT INTO actions (name, services_key, type, position, category_id, "
                                    "bundled_icon, using_default_icon) VALUES (:name, :services_key, :type, "
                                    ":position, :category_id, :bundled_icon, :using_default_icon)"),
                     {{}, action}))
            return false;
        // Taken only after this insert succeeded: an earlier statement's row id belongs to another tile.
        newId = sqlite3_last_insert_rowid(m_db);
        return insertExtraVariables(newId, extraVariables);
    });
    // newId is already set when a later option value fails, and by then its row has been rolled
    // back, so the answer depends on `stored`.
    return stored ? newId : 0;
}

// `action` must also contain "id", which picks the row and the option values to replace. Options
// missing from extraVariables are deleted.
bool GridDatabase::updateAction(const QVariantMap& action, const QVariantMap& extraVariables)
{
    const qint64 id = action.value(QStringLiteral("id")).toLongLong();
    return inTransaction([&] {
        return execute(QStringLiteral("UPDATE actions SET name=:name, services_key=:services_key, type=:type, "
                                      "position=:position, category_id=:category_id, bundled_icon=:bundled_icon, "
                                      "using_default_icon=:using_default_icon WHERE id=:id"),
                       {{}, action}) &&
               deleteExtraVariablesForActionId(id) && insertExtraVariables(id, extraVariables);
    });
}

// Replaces the whole set: names missing from the map are gone afterwards, and an empty map removes
// them all.
bool GridDatabase::setExtraVariablesForActionId(qint64 id, const QVariantMap& extraVariables)
{
    return inTransaction(
        [&] { return deleteExtraVariablesForActionId(id) && insertExtraVariables(id, extraVariables); });
}

// Deleting first keeps one row per name and leaves the other options untouched. An invalid value
// is stored as a NULL row, so the name stays in the map, unlike after
// removeExtraVariableForActionId().
bool GridDatabase::setExtraVariableForActionId(qint64 id, const QString& name, const QVariant& value)
{
    return inTransaction([&] {
        return removeExtraVariableForActionId(id, name) && insertExtraVariables(id, {{name, value}});
    });
}

// Removing a name that is not stored succeeds too; setExtraVariableForActionId() relies on this
// when it adds a new option.
bool GridDatabase::removeExtraVariableForActionId(qint64 id, const QString& name)
{
    return execute(QStringLiteral("DELETE FROM action_variables WHERE action_id = (?) AND variable_name = (?)"),
                   {{id, name}, {}});
}

// The map goes from id to position, but the statement names the position first: the entry 5 to 2
// binds 2, then 5, and moves tile 5 to position 2. One failure undoes all the moves. An id without
// a row changes nothing and is no failure.
bool GridDatabase::updatePositions(const QMap<qint64, qint64>& positionsById)
{
    return inTransaction([&] {
        for (auto it = positionsById.cbegin(); it != positionsById.cend(); ++it) {
            if (!execute(QStringLiteral("UPDATE actions SET position = (?) WHERE id = (?)"),
                         {{it.value(), it.key()}, {}}))
                return false;
        }
        return true;
    });
}

// A null servicesKey is stored as empty text rather than NULL, because the QVariant made from it
// is still valid.
bool GridDatabase::updateServicesKeyForActionId(qint64 id, const QString& servicesKey)
{
    return execute(QStringLiteral("UPDATE actions SET services_key = (?) WHERE id = (?)"), {{servicesKey, id}, {}});
}

// all_of stops at the first failed update, and its false result makes inTransaction() undo the
// earlier ones. An empty list succeeds.
bool GridDatabase::updateServicesKeys(const QList<std::pair<qint64, QString>>& keys)
{
    return inTransaction([&] {
        return std::all_of(keys.cbegin(), keys.cend(),
                           [this](const auto& key) { return updateServicesKeyForActionId(key.first, key.second); });
    });
}

bool GridDatabase::deleteAction(const GridAction& action)
{
    const bool deleted = inTransaction([&] {
        return execute(QStringLiteral("DELETE FROM actions WHERE id = (?)"), {{action.aId()}, {}}) &&
               deleteExtraVariablesForActionId(action.aId());
    });
    // Outside the transaction because SQLite refuses VACUUM within one. It only shrinks the file,
    // so its result does not affect the answer.
    vacuum();
    return deleted;
}

bool GridDatabase::deleteExtraVariablesForActionId(qint64 id)
{
    return execute(QStringLiteral("DELETE FROM action_variables WHERE action_id = (?)"), {{id}, {}});
}

bool GridDatabase::vacuum()
{
    return executePlain("VACUUM");
}

// An empty list means either no rows or a failed query; only the log tells them apart. Pass values
// in `parameters`, in the order of the question marks, rather than writing them into the text.
QList<QVariantMap> GridDatabase::runQuery(const QString& statement, const QVariantList& parameters)
{
    QList<QVariantMap> rows;
    execute(statement, {parameters, {}}, &rows);
    return rows;
}
