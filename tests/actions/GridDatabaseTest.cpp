/*
 * Exercises the grid database on real SQLite files: first launch, migration, damaged, locked and
 * unwritable files, round trips of tiles and their option values, and writes that fail halfway.
 * The tests act through the shared GridDatabase and often check the outcome through RawDb, a
 * second connection to the same file, which sees only what has been committed. Resetting the
 * shared database plays the part of a restart, after which loadDatabase opens the file anew. A
 * test that needs an unusual file must therefore write it before that load.
 */
#include "GridDataFixture.h"

#include "BundleLocator.h"
#include "GridDatabase.h"
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// Direct access to a database file, beside the one under test.
class RawDb {
public:
    // SQLITE_OPEN_CREATE lets the tests build a database where none exists yet. SQLite creates the
    // file but not its folder, so the folder must be there first.
    explicit RawDb(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
    }
    // Closing succeeds because column() finalizes its statement before it returns. A temporary
    // such as RawDb(path).exec(...) is closed at the end of that line and so holds no lock on the
    // file afterwards.
    ~RawDb() { sqlite3_close(m_db); }
    // A copy would close the same handle a second time.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const char* sql)
    {
        char* error = nullptr;
        // A failed ASSERT leaves only this function; the calling test is marked as failed but runs
        // on.
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "") << " in " << sql;
    }
    // The first column of every row, as text.
    QStringList column(const char* sql)
    {
        // A statement that cannot be prepared gives an empty list, just like a query without rows,
        // so a check for emptiness does not tell the two apart. A NULL becomes a null string and
        // still counts as a row.
        QStringList values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                values.append(text ? QString::fromUtf8(text) : QString());
            }
        }
        sqlite3_finalize(statement);
        return values;
    }
    int userVersion() { return column("PRAGMA user_version").value(0).toInt(); }

private:
    sqlite3* m_db = nullptr;
};

// The schema as the program wrote it before version 3: no services_key column.
void writeOldDatabase(const QString& path, int version, const char* categoryTwoName)
{
    // No launch has made this folder yet when the migration tests call this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    RawDb raw(path);
    raw.exec("CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)");
    raw.exec("CREATE TABLE actions (id INTEGER PRIMARY KEY, name TEXT, type TEXT, position INTEGER, "
             "category_id INTEGER, bundled_icon TEXT, using_default_icon INTEGER)");
    raw.exec("CREATE TABLE action_variables (id INTEGER PRIMARY KEY, action_id INTEGER, variable_name TEXT, "
             "variable_value, variable_value_blob BLOB)");
    raw.exec("INSERT INTO categories VALUES (1, 'Folders')");
    const QByteArray category =
        QStringLiteral("INSERT INTO categories VALUES (2, '%1')").arg(QLatin1String(categoryTwoName)).toUtf8();
    raw.exec(category.constData());
    // Tile 5 in category 2 and its single option are what the migration test looks up afterwards,
    // so the ids and values here must agree with that test.
    raw.exec("INSERT INTO actions VALUES (5, 'Old Tile', 'Upload', 0, 2, NULL, 1)");
    raw.exec("INSERT INTO action_variables VALUES (1, 5, 'username', 'someone', NULL)");
    // Version 3 already has the column, so the same function also builds a current file. For
    // versions 1 and 2 the migration has to add it.
    if (version == 3)
        raw.exec("ALTER TABLE actions ADD COLUMN services_key TEXT");
    const QByteArray pragma = QStringLiteral("PRAGMA user_version = %1").arg(version).toUtf8();
    raw.exec(pragma.constData());
}

int servicesKeyColumns(const QString& path)
{
    return int(RawDb(path).column("SELECT name FROM pragma_table_info('actions') WHERE name = 'services_key'").size());
}

} // namespace

using GridDatabaseTest = GridDataFixture;

TEST_F(GridDatabaseTest, FirstLaunchCopiesTheInitialDatabaseInAsAPrivateWritableVersionThreeFile)
{
    GridDatabase& db = GridDatabase::sharedGridDatabase();
    EXPECT_EQ(db.dbPath(), GridDatabase::defaultDbPath());
    // Asking for the shared object must not create the file; only loadDatabase does.
    EXPECT_FALSE(db.dbExists());
    db.loadDatabase();
    ASSERT_TRUE(db.dbExists());
    ASSERT_NE(db.db(), nullptr);

    EXPECT_EQ(RawDb(db.dbPath()).userVersion(), 3);
    const QList<QVariantMap> categories = db.getCategories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(1).value(QStringLiteral("id")).toLongLong(), 2);
    EXPECT_EQ(categories.at(1).value(QStringLiteral("name")).toString(), QStringLiteral("Actions"));
    // The initial database must itself be at version 3, since otherwise its fresh copy would be
    // migrated and that would be logged.
    EXPECT_FALSE(logged(QStringLiteral("Migrating database")));

    const QFileDevice::Permissions mode = QFileInfo(db.dbPath()).permissions();
    EXPECT_TRUE(mode.testFlag(QFileDevice::WriteOwner));
    // The & is nonzero if even one of the four bits is set, whereas testFlag with the combined
    // mask would ask for all of them at once.
    EXPECT_FALSE(mode &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

TEST_F(GridDatabaseTest, ACopyOfAReadOnlyShippedDatabaseIsMadeOwnerWritable)
{
    const QString shipped = resourcesPath() + QStringLiteral("/Actions.qvdb");
    // QFile::copy carries the permissions over, so a plain copy of this file would also be
    // read-only.
    ASSERT_TRUE(
        QFile::setPermissions(shipped, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    GridDatabase& db = GridDatabase::sharedGridDatabase();
    db.loadDatabase();
    EXPECT_TRUE(QFileInfo(db.dbPath()).permissions().testFlag(QFileDevice::WriteOwner));
    // The permission bit does not show that the open connection can write; a stored tile does.
    EXPECT_NE(storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0), 0);
}

// One starting file and what a load should make of it. The two names of category 2 differ only in
// the first case: the rename applies to version 1 and to the exact name "Installed Actions". A
// version 1 file with "My Things" keeps its name, and so does a version 2 file with "Installed
// Actions".
struct MigrationCase {
    const char* label;
    int version;
    const char* categoryTwoBefore;
    const char* categoryTwoAfter;
    const char* logLine; // nullptr: no migration is logged
};

void PrintTo(const MigrationCase& c, std::ostream* os)
{
    *os << c.label;
}

class GridDatabaseMigrationTest : public GridDataFixture, public testing::WithParamInterface<MigrationCase> {};

TEST_P(GridDatabaseMigrationTest, MigratesToVersionThreeKeepingTheTiles)
{
    const MigrationCase& c = GetParam();
    writeOldDatabase(GridDatabase::defaultDbPath(), c.version, c.categoryTwoBefore);

    // The second turn opens the file the first one left. It must find version 3 and change
    // nothing, or the log count after the loop would be 2.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "second load");
        GridDatabase::resetSharedGridDatabase();
        GridDatabase& db = GridDatabase::sharedGridDatabase();
        db.loadDatabase();
        ASSERT_NE(db.db(), nullptr);
        EXPECT_EQ(RawDb(db.dbPath()).userVersion(), 3);
        // Adding the column again on the second load would be an SQL error, so the migration has
        // to be guarded by the version.
        EXPECT_EQ(servicesKeyColumns(db.dbPath()), 1);
        EXPECT_EQ(db.getCategories().value(1).value(QStringLiteral("name")).toString(),
                  QLatin1String(c.categoryTwoAfter));

        const GridActionPtr tile = db.getGridActionWithId(5);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->name(), QStringLiteral("Old Tile"));
        // Rows from before the column existed hold NULL in it, which must be read as a null string
        // and not as empty text.
        EXPECT_TRUE(tile->servicesKey().isNull());
        EXPECT_EQ(tile->extraVariables().value(QStringLiteral("username")).toString(), QStringLiteral("someone"));
    }
    // Only the first load migrates.
    if (c.logLine)
        EXPECT_EQ(loggedCount(QLatin1String(c.logLine)), 1);
    else
        EXPECT_FALSE(logged(QStringLiteral("Migrating database")));
}

INSTANTIATE_TEST_SUITE_P(Versions, GridDatabaseMigrationTest,
                         testing::Values(MigrationCase{"VersionOneRenamesInstalledActions", 1, "Installed Actions",
                                                       "Actions", "Migrating database from version 1 to 3"},
                                         MigrationCase{"VersionOneKeepsAnotherName", 1, "My Things", "My Things",
                                                       "Migrating database from version 1 to 3"},
                                         MigrationCase{"VersionTwoOnlyAddsTheColumn", 2, "Installed Actions",
                                                       "Installed Actions", "Migrating database from version 2 to 3"},
                                         MigrationCase{"VersionThreeIsLeftAlone", 3, "Actions", "Actions", nullptr}),
                         [](const testing::TestParamInfo<MigrationCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must be unique, which is why the labels are single
                             // words.
                             return std::string(info.param.label);
                         });

// The flags choose how the file is spoilt. gridWithBadPages is looked at first, and sqliteFile
// counts only when it is false; with both false the file is 4096 bytes of 'x'.
struct DamagedCase {
    const char* label;
    bool sqliteFile;               // an SQLite file without the tables, rather than bytes that are no database
    bool gridWithBadPages = false; // a grid database whose pages in the middle were overwritten
};

void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.label;
}

class GridDatabaseDamagedTest : public GridDataFixture, public testing::WithParamInterface<DamagedCase> {};

// Three kinds of bad file go through the same checks: the old file is kept byte for byte under a
// new name, a working grid database takes its place, and the log and the user each get one
// message.
TEST_P(GridDatabaseDamagedTest, AFileWithoutTheTablesIsReportedOnceMovedAsideAndRebuilt)
{
    const QString path = GridDatabase::defaultDbPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (GetParam().gridWithBadPages) {
        {
            // The tiles are there for bulk. 200 notes of 200 characters make at least 40,000
            // bytes, which is more than eight pages of 4096 bytes (32,768).
            GridDatabase& db = GridDatabase::sharedGridDatabase();
            db.loadDatabase();
            for (int i = 0; i < 200; ++i)
                storeTile(QStringLiteral("Tile %1").arg(i), QStringLiteral("Upload"), 2, i,
                          {{QStringLiteral("notes"), QString(200, QLatin1Char('n'))}});
            // Dropped before the file is overwritten, so that the load under test has to read the
            // pages from disk and not from a cache.
            GridDatabase::resetSharedGridDatabase();
        }
        // The first page (the table of tables) is sound; pages further in are not.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 pageSize = RawDb(path).column("PRAGMA page_size").value(0).toLongLong();
        // Keeps the damage away from the first page and inside the file. With 4096-byte pages the
        // file is larger than 32,768 bytes, so the two bad pages' worth of bytes begin beyond
        // 16,384 and end before the file does.
        ASSERT_GT(file.size(), 8 * pageSize);
        file.seek(file.size() / 2);
        file.write(QByteArray(2 * int(pageSize), '\xA5'));
        file.close();
        // Discards what building the grid logged, because the check below expects exactly one line
        // from the load.
        m_log.clear();
    } else if (GetParam().sqliteFile) {
        // The version claims a current grid database, so only the missing tables can give this
        // file away.
        RawDb(path).exec("PRAGMA user_version = 3");
        RawDb(path).exec("CREATE TABLE unrelated (x)");
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes at the end of this block, which flushes the bytes before they are read
        // back below.
        file.write(QByteArray(4096, 'x'));
    }
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Taken before the load, for comparison with the file that was moved aside.
    const QByteArray originalBytes = original.readAll();
    original.close();

    GridDatabase& db = GridDatabase::sharedGridDatabase();
    db.loadDatabase();
    ASSERT_NE(db.db(), nullptr);
    EXPECT_EQ(db.getCategories().size(), 2);
    EXPECT_NE(storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0), 0);

    EXPECT_EQ(m_log.size(), 1) << m_log.join(QLatin1Char('\n')).toStdString();
    // The end of the name is not known here, so the file is found by pattern. Its actual name is
    // then looked for in both the log line and the alert.
    const QStringList aside =
        QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("Actions.qvdb.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(m_log.value(0).contains(aside.first()));
    // The user is told once, and where the old file went.
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_TRUE(TestEnvironment::alerts().front().text.contains(QFileInfo(path).absolutePath() + QLatin1Char('/') +
                                                                aside.first()))
        << TestEnvironment::alerts().front().text.toStdString();
    QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Equality shows that the file was moved as it was, with no attempt at repair written into it.
    EXPECT_EQ(kept.readAll(), originalBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, GridDatabaseDamagedTest,
                         testing::Values(DamagedCase{"NotADatabase", false}, DamagedCase{"NoGridTables", true},
                                         DamagedCase{"DamagedInTheMiddle", false, true}),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.label); });

// A file the program can no longer write: the first failed write of a launch is shown to the user, the
// others only logged, and everything else goes on.
TEST_F(GridDatabaseTest, AFailedWriteIsShownOncePerLaunch)
{
    // Each case makes SQLite refuse writes in a different way and names a word from SQLite's own
    // error message, which has to reach the user's alert.
    const struct {
        const char* label;
        const char* pragma;
        const char* error;
    } cases[] = {
        {"ReadOnly", "PRAGMA query_only = 1", "readonly"},
        {"DiskFull", "PRAGMA max_page_count = 1", "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each turn is a launch of its own: a new database object and a new file. Without the
        // reset the second case would count as a later failure of the same launch and show
        // nothing.
        GridDatabase::resetSharedGridDatabase();
        QFile::remove(GridDatabase::defaultDbPath());
        // Alerts pile up over both turns, so each turn compares with the number it started from.
        const std::size_t alertsBefore = TestEnvironment::alerts().size();
        // Under the fake clock scheduled work waits for advance(), which lets the test look at the
        // moment between the failed write and its alert.
        Scheduler::shared().useFakeClock(true);
        GridDatabase& db = loadedDatabase();
        const qint64 before = storeTile(QStringLiteral("Before"), QStringLiteral("Upload"), 2, 0);
        ASSERT_NE(before, 0);
        // Full: a page count below the file's own.
        RawDb(db.dbPath()).exec("VACUUM");
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db.db(), c.pragma, nullptr, nullptr, &error), SQLITE_OK);

        // The 8000-character note is there to make the insert need additional pages, which the
        // full case depends on. Each of the three failures must answer 0.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(storeTile(QStringLiteral("Lost %1").arg(i), QStringLiteral("Upload"), 2, i + 1,
                                {{QStringLiteral("notes"), QString(8000, QLatin1Char('n'))}}),
                      0);
        EXPECT_EQ(TestEnvironment::alerts().size(), alertsBefore) << "not in the middle of the change";
        // Runs what is due now. Three failed writes have happened by this point, yet only one
        // alert may appear.
        Scheduler::shared().advance(0);
        ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
        const QString text = TestEnvironment::alerts().back().text;
        EXPECT_TRUE(text.contains(db.dbPath())) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.error), Qt::CaseInsensitive)) << text.toStdString();
        // Reading goes on.
        EXPECT_NE(db.getGridActionWithId(before), nullptr);
        // Moves time on to catch an alert that would arrive late.
        Scheduler::shared().advance(1);
        EXPECT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
    }
}

// A lock is a passing state and not damage: the load must fail without moving the file aside, and
// a later load of the same object must succeed.
TEST_F(GridDatabaseTest, AFileLockedByAnotherProgramIsReportedAndLeftInPlace)
{
    GridDatabase::sharedGridDatabase().loadDatabase();
    storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0);
    GridDatabase::resetSharedGridDatabase();
    m_log.clear();

    RawDb holder(GridDatabase::defaultDbPath());
    // The exclusive transaction keeps the other connection out until the COMMIT below. It changes
    // no data, so it serves only as the lock.
    holder.exec("BEGIN EXCLUSIVE");
    GridDatabase& db = GridDatabase::sharedGridDatabase();
    db.loadDatabase();
    EXPECT_EQ(db.db(), nullptr);
    EXPECT_EQ(m_log, QStringList{QStringLiteral("Error opening database!")});
    holder.exec("COMMIT");

    // Moving the file aside here would take a sound database away from the user.
    EXPECT_TRUE(QDir(QFileInfo(db.dbPath()).absolutePath())
                    .entryList({QStringLiteral("Actions.qvdb.damaged-*")}, QDir::Files)
                    .isEmpty());
    db.loadDatabase();
    // The tile stored at the start is still there, so the second load opened the old file and not
    // a fresh copy.
    EXPECT_EQ(db.getNumActionsForCategoryId(2), 1);
}

TEST_F(GridDatabaseTest, WithoutTheShippedDatabaseNothingIsCreatedAndEveryQueryAnswersNothing)
{
    QFile::remove(resourcesPath() + QStringLiteral("/Actions.qvdb"));
    GridDatabase& db = GridDatabase::sharedGridDatabase();
    db.loadDatabase();
    EXPECT_TRUE(logged(QStringLiteral("Error creating intial actions database: ")));
    EXPECT_TRUE(logged(QStringLiteral("Error opening database!")));
    EXPECT_EQ(db.db(), nullptr);
    // The next launch is again a first launch.
    EXPECT_FALSE(db.dbExists());

    // The tile is built by hand and added through db, because storeTile goes through
    // loadedDatabase, which would try to load again while there is no connection.
    GridAction tile;
    tile.setName(QStringLiteral("Tile"));
    tile.setType(QStringLiteral("Upload"));
    EXPECT_EQ(db.addAction(tile.actionDict(), {}), 0);
    EXPECT_TRUE(db.getAllActions().isEmpty());
    EXPECT_TRUE(db.getCategories().isEmpty());
    EXPECT_EQ(db.getNumActionsForCategoryId(2), 0);
    EXPECT_EQ(db.getGridActionWithId(1), nullptr);
}

TEST_F(GridDatabaseTest, TextNumberAndDataOptionValuesRoundTrip)
{
    // The values cover the types and their edges. 1 << 40 does not fit in 32 bits, and the data
    // begins with a zero byte, so its length is given: 3 + 6 = 9. The literal is split before
    // "binary" because the b would otherwise be read as another hex digit of \xff.
    const QVariantMap values = {
        {QStringLiteral("text"), QStringLiteral("Grüße ✓")},
        {QStringLiteral("empty_text"), QStringLiteral("")},
        {QStringLiteral("integer"), qlonglong(1) << 40},
        {QStringLiteral("negative"), -7},
        {QStringLiteral("real"), 2.5},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff"
                                            "binary",
                                            9)},
        {QStringLiteral("empty_data"), QByteArray("")},
    };
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0, values);
    ASSERT_NE(id, 0);

    const QVariantMap read = loadedDatabase().getExtraVariablesForActionId(id);
    // QVariantMap keeps its keys sorted, so the lists can be compared whatever order the rows come
    // back in.
    ASSERT_EQ(read.keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant value = read.value(it.key());
        switch (it.value().typeId()) {
        case QMetaType::QByteArray:
            EXPECT_EQ(value.typeId(), QMetaType::QByteArray);
            EXPECT_EQ(value.toByteArray(), it.value().toByteArray());
            break;
        case QMetaType::QString:
            EXPECT_EQ(value.typeId(), QMetaType::QString);
            EXPECT_EQ(value.toString(), it.value().toString());
            break;
        case QMetaType::Double:
            EXPECT_EQ(value.typeId(), QMetaType::Double);
            EXPECT_EQ(value.toDouble(), it.value().toDouble());
            break;
        // Takes both integers. -7 goes in as an int but comes back as a LongLong, since SQLite has
        // a single integer type.
        default:
            EXPECT_EQ(value.typeId(), QMetaType::LongLong);
            EXPECT_EQ(value.toLongLong(), it.value().toLongLong());
        }
    }
    RawDb raw(loadedDatabase().dbPath());
    // Of the seven values the two byte arrays belong in the blob column and the other five in
    // variable_value. The empty ones must be stored as empty and not as NULL, or the counts would
    // be 1 and 4.
    EXPECT_EQ(raw.column("SELECT id FROM action_variables WHERE variable_value_blob IS NOT NULL").size(), 2);
    EXPECT_EQ(raw.column("SELECT id FROM action_variables WHERE variable_value IS NOT NULL").size(), 5);
}

TEST_F(GridDatabaseTest, ARowBecomesAGridActionWithEveryField)
{
    GridAction tile;
    tile.setName(QStringLiteral("Share"));
    tile.setServicesKey(QStringLiteral("S"));
    tile.setType(QStringLiteral("Upload"));
    tile.setBundledIcon(QStringLiteral("application"));
    tile.setCategory(2);
    tile.setPosition(4);
    // False is the opposite of what storeTile sets, so both values of this flag are covered by the
    // test.
    tile.setUsingDefaultIcon(false);
    const qint64 id = loadedDatabase().addAction(tile.actionDict(), {{QStringLiteral("k"), QStringLiteral("v")}});
    ASSERT_NE(id, 0);

    const GridActionPtr read = loadedDatabase().getGridActionWithId(id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->aId(), id);
    EXPECT_EQ(read->name(), QStringLiteral("Share"));
    EXPECT_EQ(read->servicesKey(), QStringLiteral("S"));
    EXPECT_EQ(read->type(), QStringLiteral("Upload"));
    EXPECT_EQ(read->bundledIcon(), QStringLiteral("application"));
    EXPECT_EQ(read->category(), 2);
    EXPECT_EQ(read->position(), 4);
    EXPECT_FALSE(read->usingDefaultIcon());
    EXPECT_EQ(read->extraVariables(), (QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}));
    // The name "application" must lead to application.png in the fixture's resources, the yellow
    // image.
    EXPECT_EQ(centreColor(read->icon()), ApplicationImageColor);

    // Absent key and application image stay absent.
    const GridActionPtr plain =
        loadedDatabase().getGridActionWithId(storeTile(QStringLiteral("Plain"), QStringLiteral("Upload"), 2, 5));
    ASSERT_NE(plain, nullptr);
    // isNull is stricter than isEmpty: an unset key must not turn into empty text on its way
    // through the database.
    EXPECT_TRUE(plain->servicesKey().isNull());
    EXPECT_TRUE(plain->bundledIcon().isNull());
    EXPECT_TRUE(plain->usingDefaultIcon());
}

TEST_F(GridDatabaseTest, AFailedInsertAnswersZeroAndLeavesTheOtherTilesAlone)
{
    const qint64 earlier = storeTile(QStringLiteral("Earlier"), QStringLiteral("Upload"), 2, 0);
    ASSERT_NE(earlier, 0);

    GridAction nameless; // the name column may not be NULL
    nameless.setType(QStringLiteral("Upload"));
    nameless.setCategory(2);
    EXPECT_EQ(loadedDatabase().addAction(nameless.actionDict(), {{QStringLiteral("username"), QStringLiteral("x")}}),
              0);

    // After a failed insert sqlite3_last_insert_rowid still gives the id of the insert before it.
    // Option values written without checking for the failure would end up on the earlier tile.
    EXPECT_TRUE(loadedDatabase().getExtraVariablesForActionId(earlier).isEmpty());
    // Nor may the values stay behind without a tile.
    EXPECT_TRUE(RawDb(loadedDatabase().dbPath()).column("SELECT id FROM action_variables").isEmpty());
    EXPECT_EQ(loadedDatabase().getNumActionsForCategoryId(2), 1);
}

TEST_F(GridDatabaseTest, AFailedRewriteOfTheOptionValuesKeepsTheOldRowAndValues)
{
    const QVariantMap old = {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0, old);
    // The trigger is stored in the file, so it also applies to the connection under test. It
    // refuses only the name 'boom'. ABORT undoes just the failing statement and leaves an open
    // transaction as it was, so bringing back the old values takes a rollback of the whole change.
    RawDb(loadedDatabase().dbPath())
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON action_variables WHEN NEW.variable_name = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const GridActionPtr tile = loadedDatabase().getGridActionWithId(id);
    ASSERT_NE(tile, nullptr);
    tile->setName(QStringLiteral("Renamed"));
    // "a" sorts before "boom", so a rewrite in map order has already replaced the old values when
    // the refusal comes.
    tile->setExtraVariables({{QStringLiteral("a"), QStringLiteral("changed")}, {QStringLiteral("boom"), 1}});
    // update() writes the row and its values together, so the new name must be undone as well. The
    // next line checks the path that writes the values alone.
    EXPECT_FALSE(tile->update());
    EXPECT_FALSE(loadedDatabase().setExtraVariablesForActionId(id, tile->extraVariables()));

    const GridActionPtr stored = loadedDatabase().getGridActionWithId(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name(), QStringLiteral("Tile"));
    EXPECT_EQ(stored->extraVariables(), old);
}

// Several objects read from the same row each hold their own copy of it. Writes meant for one
// field must store that field only, or an old copy would undo what another object has saved since.
TEST_F(GridDatabaseTest, NarrowWritesFromStaleSnapshotsKeepNewerValues)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0,
                                {{QStringLiteral("username"), QStringLiteral("someone")}});
    const GridActionPtr first = loadedDatabase().getGridActionWithId(id);
    const GridActionPtr second = loadedDatabase().getGridActionWithId(id);
    ASSERT_TRUE(first && second);

    EXPECT_TRUE(first->saveExtraVariable(QStringLiteral("access_token"), QStringLiteral("new")));
    EXPECT_TRUE(second->saveExtraVariable(QStringLiteral("refresh_token"), QStringLiteral("r2")));
    // Saving the same name again must replace "r2" and not add a second entry.
    EXPECT_TRUE(second->saveExtraVariable(QStringLiteral("refresh_token"), QStringLiteral("r3")));
    // Read after the tokens were saved, so the full rewrite by update() contains them.
    const GridActionPtr edited = loadedDatabase().getGridActionWithId(id);
    ASSERT_NE(edited, nullptr);
    edited->setName(QStringLiteral("Renamed"));
    EXPECT_TRUE(edited->update());
    // `second` still holds the old name and lacks the access token.
    second->setPosition(7);
    // Writing the whole row from this copy would turn the name back into "Tile".
    EXPECT_TRUE(second->updatePosition());
    // Removes one value by name. Rewriting the values from this copy would lose access_token,
    // which it has never seen.
    EXPECT_TRUE(second->removeExtraVariable(QStringLiteral("username")));

    const GridActionPtr stored = loadedDatabase().getGridActionWithId(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(stored->position(), 7);
    EXPECT_EQ(stored->extraVariables(), (QVariantMap{{QStringLiteral("access_token"), QStringLiteral("new")},
                                                     {QStringLiteral("refresh_token"), QStringLiteral("r3")}}));
}

TEST_F(GridDatabaseTest, UpdatingPositionsOfSeveralTilesTouchesOnlyThePositions)
{
    const qint64 a = storeTile(QStringLiteral("A"), QStringLiteral("Upload"), 2, 0, {}, QStringLiteral("A"));
    const qint64 b = storeTile(QStringLiteral("B"), QStringLiteral("Upload"), 2, 1, {}, QStringLiteral("B"));
    // Swaps the two tiles in one call. The category is then read in order of position, so B at 0
    // comes before A at 1.
    ASSERT_TRUE(loadedDatabase().updatePositions({{a, 1}, {b, 0}}));
    const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles.at(0)->name(), QStringLiteral("B"));
    // The key is checked as well because the call passes only ids and positions, and the other
    // columns must stay as they were.
    EXPECT_EQ(tiles.at(0)->servicesKey(), QStringLiteral("B"));
    EXPECT_EQ(tiles.at(1)->name(), QStringLiteral("A"));
}

TEST_F(GridDatabaseTest, DeletingAGridActionRemovesItsRowAndEveryOptionValue)
{
    const qint64 gone = storeTile(QStringLiteral("Gone"), QStringLiteral("Upload"), 2, 0,
                                  {{QStringLiteral("a"), 1}, {QStringLiteral("b"), QByteArray("x")}});
    // Shares the option name "a" with the tile to be deleted, so a deletion that went by name
    // would be noticed.
    const qint64 kept = storeTile(QStringLiteral("Kept"), QStringLiteral("Upload"), 2, 1, {{QStringLiteral("a"), 2}});
    const GridActionPtr tile = loadedDatabase().getGridActionWithId(gone);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(loadedDatabase().deleteAction(*tile));

    EXPECT_EQ(loadedDatabase().getGridActionWithId(gone), nullptr);
    EXPECT_TRUE(logged(QStringLiteral("GridAction with ID %1 not found").arg(gone)));
    RawDb raw(loadedDatabase().dbPath());
    // One row remains, the option of the kept tile. The raw query also finds rows that no longer
    // belong to a tile, which looking up the deleted id would not show.
    EXPECT_EQ(raw.column("SELECT action_id FROM action_variables"), QStringList{QString::number(kept)});
}

TEST_F(GridDatabaseTest, QueriesByCategoryTypeAndServicesKey)
{
    storeTile(QStringLiteral("Folder"), QStringLiteral("Move Files"), 1, 0);
    // Stored before "First" but placed after it, so a result in order of insertion would fail the
    // checks below.
    storeTile(QStringLiteral("Second"), QStringLiteral("Upload"), 2, 1, {}, QStringLiteral("Q"));
    storeTile(QStringLiteral("First"), QStringLiteral("Upload"), 2, 0);
    GridDatabase& db = loadedDatabase();

    // Equal positions of different categories both come before position 1.
    const QList<GridActionPtr> all = db.getAllActions();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0)->position(), 0);
    EXPECT_EQ(all.at(1)->position(), 0);
    EXPECT_EQ(all.at(2)->name(), QStringLiteral("Second"));

    const QList<GridActionPtr> actions = db.getActionsForCategory(2);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->name(), QStringLiteral("First"));
    EXPECT_EQ(db.getNumActionsForCategoryId(1), 1);
    EXPECT_EQ(db.getNumActionsForCategoryId(2), 2);
    EXPECT_EQ(db.getNumActionsWithType(QStringLiteral("Upload")), 2);
    // The text must be compared as a value. Pasted into the SQL, its quote would end the string
    // and the condition would be true for all three tiles.
    EXPECT_EQ(db.getNumActionsWithType(QStringLiteral("x' OR '1'='1")), 0);
    ASSERT_NE(db.getGridActionWithType(QStringLiteral("Upload")), nullptr);
    EXPECT_EQ(db.getGridActionWithType(QStringLiteral("Nothing")), nullptr);

    EXPECT_TRUE(db.hasAddedActionWithType(QStringLiteral("Upload")));
    EXPECT_FALSE(db.hasAddedActionWithType(QStringLiteral("Move Files"))); // category 1 only

    const QString keyQuery = QStringLiteral("SELECT id FROM actions WHERE services_key = (?)");
    // runQuery binds its values to the question marks in order and answers one map for each row,
    // keyed by column name.
    EXPECT_EQ(db.runQuery(keyQuery, {QStringLiteral("Q")}).size(), 1);
    EXPECT_TRUE(db.runQuery(keyQuery, {QStringLiteral("Z")}).isEmpty());
    const qint64 second =
        db.runQuery(keyQuery, {QStringLiteral("Q")}).value(0).value(QStringLiteral("id")).toLongLong();
    EXPECT_TRUE(db.updateServicesKeyForActionId(second, QStringLiteral("Z")));
    // The same query that found nothing for "Z" now finds the tile, so the new key was stored.
    EXPECT_EQ(db.runQuery(keyQuery, {QStringLiteral("Z")}).size(), 1);
}

TEST_F(GridDatabaseTest, OfTwoOptionRowsWithTheSameNameTheLaterWins)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0);
    const QString insert =
        QStringLiteral("INSERT INTO action_variables (action_id, variable_name, variable_value) VALUES (?, ?, ?)");
    // The two rows are inserted with SQL because a QVariantMap cannot hold the same name twice, so
    // addAction could not produce them.
    loadedDatabase().runQuery(insert, {id, QStringLiteral("name"), QStringLiteral("earlier")});
    loadedDatabase().runQuery(insert, {id, QStringLiteral("name"), QStringLiteral("later")});
    EXPECT_EQ(loadedDatabase().getExtraVariablesForActionId(id).value(QStringLiteral("name")).toString(),
              QStringLiteral("later"));
}
