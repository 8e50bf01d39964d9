// Loading 1,000 grid actions with 5 option values each, and storing one option value, against the
// floor of the same statements run bare through the SQLite C API. Prints both and the ratio; the
// target is at most 2x the floor. Tiles have no stored icon files, so the load measures the
// database and the icon store's lookups, not PNG decoding.

#include "BenchEnvironment.h"

#include "GridDatabase.h"

#include "BundleLocator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int kTiles = sized(1000, 20);
// Must equal the number of pairs in `values` in main, which is checked for each tile before it is
// stored.
constexpr int kValues = 5;
const int kLoadRounds = sized(15, 1);
const int kUpdateRounds = sized(200, 1);

double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the results of preparing and of stepping alike: OK comes from opening and preparing, ROW
// and DONE from a step. Any other code prints the connection's message and ends the benchmark.
void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        giveUp();
    }
}

// Reads every column as the program would need it, so that the floor does the same work.
qint64 readRow(sqlite3_stmt* statement)
{
    qint64 touched = 0;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        // The sum has no meaning beyond showing that data was read: an integer 21 adds 21, a text
        // of 15 bytes adds 16. Null and floating-point columns add nothing.
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
            touched += sqlite3_column_int64(statement, c);
            break;
        case SQLITE_TEXT:
            touched += sqlite3_column_bytes(statement, c) + (sqlite3_column_text(statement, c) ? 1 : 0);
            break;
        case SQLITE_BLOB:
            touched += sqlite3_column_bytes(statement, c) + (sqlite3_column_blob(statement, c) ? 1 : 0);
            break;
        default:
            break;
        }
    }
    return touched;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    // Set before the database is first asked for, so that the grid made here lies in the temporary
    // folder.
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    // A platform chosen by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Looked for before loading, so that a missing file is reported with its path.
    const QString shipped = BundleLocator::pathForResource(QStringLiteral("Actions.qvdb"));
    if (!QFile::exists(shipped)) {
        std::fprintf(stderr, "the initial database is missing at %s\n", qPrintable(shipped));
        return 1;
    }

    GridDatabase& db = GridDatabase::sharedGridDatabase();
    db.loadDatabase();
    if (!db.db())
        return 1;
    // One transaction around all the inserts. Without it each tile would be committed on its own,
    // and filling 1,000 of them would take far longer.
    db.runQuery(QStringLiteral("BEGIN"));
    for (int i = 0; i < kTiles; ++i) {
        // The key runs through the alphabet and starts again: tile 27 gets B.
        QVariantMap row = {{QStringLiteral("name"), QStringLiteral("Tile %1").arg(i)},
                           {QStringLiteral("services_key"), QString(QChar('A' + i % 26))},
                           {QStringLiteral("type"), QStringLiteral("Benchmark Upload")},
                           {QStringLiteral("position"), i},
                           {QStringLiteral("category_id"), 2},
                           {QStringLiteral("bundled_icon"), QVariant()},
                           {QStringLiteral("using_default_icon"), 1}};
        // Text, a number and raw bytes are mixed, so a load meets different kinds of value. The
        // byte that fills the last one wraps at 256: tile 300 is filled with 44.
        QVariantMap values = {{QStringLiteral("username"), QStringLiteral("someone%1").arg(i)},
                              {QStringLiteral("server"), QStringLiteral("ftp.example.org")},
                              {QStringLiteral("port"), 21},
                              {QStringLiteral("path"), QStringLiteral("/srv/upload/%1").arg(i)},
                              {QStringLiteral("scoped_bookmark"), QByteArray(64, char(i))}};
        if (values.size() != kValues || db.addAction(row, values) == 0)
            return 1;
    }
    // Has to come before the second connection is used: it would not see uncommitted rows, and its
    // own writes would meet the lock.
    db.runQuery(QStringLiteral("COMMIT"));

    // The floor runs on its own connection to the same file.
    sqlite3* raw = nullptr;
    // Opened without the flag that creates a file, so a wrong path fails here instead of giving an
    // empty database.
    check(sqlite3_open_v2(QFile::encodeName(db.dbPath()).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), raw,
          "open");
    sqlite3_stmt* allActions = nullptr;
    sqlite3_stmt* variables = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* commit = nullptr;
    // The floor's statements are prepared once, outside the timing, so that the floor holds the
    // running of the SQL and not its parsing.
    check(sqlite3_prepare_v2(raw, "SELECT * FROM actions ORDER BY position", -1, &allActions, nullptr), raw, "prepare");
    check(sqlite3_prepare_v2(raw, "SELECT * FROM action_variables WHERE action_id = (?)", -1, &variables, nullptr), raw,
          "prepare");
    // Outside a transaction a savepoint starts one, and releasing it commits. The delete and the
    // insert thus reach the file together, in a single commit.
    check(sqlite3_prepare_v2(raw, "SAVEPOINT bench", -1, &begin, nullptr), raw, "prepare");
    check(sqlite3_prepare_v2(raw, "DELETE FROM action_variables WHERE action_id = (?) AND variable_name = (?)", -1,
                             &remove, nullptr),
          raw, "prepare");
    check(sqlite3_prepare_v2(raw,
                             "INSERT INTO action_variables (action_id, variable_name, variable_value) VALUES (?, ?, ?)",
                             -1, &insert, nullptr),
          raw, "prepare");
    check(sqlite3_prepare_v2(raw, "RELEASE bench", -1, &commit, nullptr), raw, "prepare");

    qint64 touched = 0;
    // One query for the tiles and then one per tile for its values, so 1,001 for 1,000 tiles. The
    // ids are gathered first, from column 0, which has to be the table's id.
    auto floorLoad = [&] {
        std::vector<qint64> ids;
        ids.reserve(kTiles);
        while (sqlite3_step(allActions) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(allActions, 0));
            touched += readRow(allActions);
        }
        sqlite3_reset(allActions);
        for (qint64 id : ids) {
            sqlite3_bind_int64(variables, 1, id);
            while (sqlite3_step(variables) == SQLITE_ROW)
                touched += readRow(variables);
            // A statement that has run must be reset before it takes a new id; SQLite refuses to
            // bind to it otherwise. The reset also ends its read, which could stand in the way of
            // a later write.
            sqlite3_reset(variables);
        }
        return ids.size();
    };
    std::size_t loaded = 0;
    auto load = [&] { loaded = std::size_t(db.getAllActions().size()); };

    // Tile 500 of 1,000. Both kinds of update work on this one tile, so they meet the same rows.
    const qint64 updatedId = db.getAllActions().value(kTiles / 2)->aId();
    // Shared by both updates, so that each stores a value not used before: the floor writes
    // token-1, the program token-2, the floor token-3.
    int serial = 0;
    auto floorUpdate = [&] {
        const QByteArray value = "token-" + QByteArray::number(++serial);
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_int64(remove, 1, updatedId);
        sqlite3_bind_text(remove, 2, "access_token", -1, SQLITE_STATIC);
        // In the first round there is no such value yet; a delete that finds no row still ends
        // with DONE and passes the check.
        check(sqlite3_step(remove), raw, "delete");
        sqlite3_reset(remove);
        sqlite3_bind_int64(insert, 1, updatedId);
        sqlite3_bind_text(insert, 2, "access_token", -1, SQLITE_STATIC);
        // SQLite copies this text, because its buffer ends with the call. The name bound above is
        // a literal that lives as long as the program and needs no copy.
        sqlite3_bind_text(insert, 3, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(insert), raw, "insert");
        sqlite3_reset(insert);
        // The release carries the commit, so the cost of writing to the file is part of the floor.
        check(sqlite3_step(commit), raw, "commit");
        sqlite3_reset(commit);
    };
    auto update = [&] {
        db.setExtraVariableForActionId(updatedId, QStringLiteral("access_token"),
                                       QStringLiteral("token-%1").arg(++serial));
    };

    // One load of each kind goes untimed, so that filling the caches falls in no round.
    floorLoad();
    load();
    std::vector<double> floorLoadTimes, loadTimes, floorUpdateTimes, updateTimes;
    for (int round = 0; round < kLoadRounds; ++round) {
        // Floor and program take turns, so a change in the machine's load touches both series.
        auto start = std::chrono::steady_clock::now();
        floorLoad();
        floorLoadTimes.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        load();
        loadTimes.push_back(seconds(start));
    }
    for (int round = 0; round < kUpdateRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        floorUpdate();
        floorUpdateTimes.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        update();
        updateTimes.push_back(seconds(start));
    }
    // The statements go before the connection: sqlite3_close refuses to close one that still has
    // any.
    for (sqlite3_stmt* statement : {allActions, variables, begin, remove, insert, commit})
        sqlite3_finalize(statement);
    sqlite3_close(raw);

    // The number must match exactly, so tiles brought along by the initial database would fail
    // here just as lost ones would.
    if (loaded != std::size_t(kTiles)) {
        std::fprintf(stderr, "loaded %zu grid actions, expected %d\n", loaded, kTiles);
        return 1;
    }
    const double fl = median(floorLoadTimes);
    const double l = median(loadTimes);
    const double fu = median(floorUpdateTimes);
    const double u = median(updateTimes);
    // The number of values is worked out, not counted: 1,000 tiles with 5 each make 5,000. It is
    // printed as 0 if the floor's reads added up to nothing.
    std::printf("grid database: %d grid actions with %d option values each (%lld values read per load)\n", kTiles,
                kValues, static_cast<long long>(touched > 0 ? kTiles * kValues : 0));
    std::printf("load floor (bare SELECTs):           %8.3f ms\n", fl * 1000);
    // With a floor of 4 ms, a load of 7 ms gives 1.75x and meets the target, as 7 is at most 8.
    std::printf("load (GridDatabase::getAllActions):  %8.3f ms   ratio %.2fx; target at most 2x: %s\n", l * 1000,
                l / fl, target(l <= 2 * fl));
    std::printf("update floor (bare DELETE+INSERT):   %8.3f ms\n", fu * 1000);
    std::printf("update (setExtraVariableForActionId):%8.3f ms   ratio %.2fx; target at most 2x: %s\n", u * 1000,
                u / fu, target(u <= 2 * fu));
    return verdict();
}
