/*
 * Tests the handler that takes files or text from other programs over D-Bus and opens the grid for
 * them, and that gives tiles their services keys. A test's runAction sends a real gdbus call to
 * the handler registered in SetUp; the handler keeps the request on its pasteboard, describes it
 * on the status line and opens the grid, at once or when the grid has been prepared. Closing the
 * grid reports back through the hooks and ends the request. The key tests call assignServiceKeys
 * directly and compare the tiles in the database. Log lines are gathered in m_log, where refusals
 * can be looked up.
 */
#include "ServiceHandler.h"

#include "BusCall.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridStatusMessageController.h"
#include "GridTestSupport.h"
#include "Log.h"
#include "Scheduler.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDir>
#include <QSet>
#include <QHostInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {
// The handler on the test's private bus, joined to a real grid as the program joins them.
class ServiceHandlerTest : public GridFixture {
protected:
    // The handler must own its bus name before any test calls it, and the hooks must be set before
    // a grid opens or closes, since it is through them that a request is ended.
    void SetUp() override
    {
        GridFixture::SetUp();
        m_handler = std::make_unique<ServiceHandler>();
        ASSERT_TRUE(m_handler->registerOnSessionBus());
        GridControllerHooks& hooks = GridControllerHooks::shared();
        // Both hooks check the pointer first, because TearDown and one of the tests destroy the
        // handler while the hooks are still set.
        hooks.activatedViaServices = [this] { return m_handler && m_handler->activatedViaServices(); };
        hooks.activationCompleted = [this] {
            if (m_handler)
                m_handler->activationCompleted();
        };
        Log::setSink([this](const QString& line) { m_log << line; });

        m_files = TestEnvironment::home() + QStringLiteral("/Selected");
        // A blank and an apostrophe in the names put the quoting for gdbus and the encoding of
        // file URIs to the test.
        for (const char* name : {"first file.txt", "second.txt", "third's.txt"}) {
            const QString path = m_files + QLatin1Char('/') + QString::fromUtf8(name);
            ASSERT_TRUE(writeText(path, QStringLiteral("x")));
            m_paths << path;
        }
    }
    void TearDown() override
    {
        // Destroyed while the grid still exists. The hooks find a null pointer from here on and do
        // nothing.
        m_handler.reset();
        GridFixture::TearDown();
    }

    void runAction(const QStringList& files, const QString& text)
    {
        // "()" is how gdbus prints a reply without values, while a failed call gives an empty
        // string, so this also proves that the handler answered. The call returns only after gdbus
        // has ended, so tests can check the handler's state straight afterwards.
        EXPECT_EQ(callServices(QStringLiteral("runAction"), {busStringList(files), busString(text)}),
                  QStringLiteral("()"));
    }

    std::unique_ptr<ServiceHandler> m_handler;
    // The grid's status line: its message while one shows.
    static std::optional<QString> statusLine()
    {
        const GridStatusMessageController& line = GridStatusMessageController::sharedGridStatusMessageController();
        // No message showing is kept apart from a message that is empty.
        return line.isShowingStatusMessage() ? std::optional<QString>(line.statusMessage()) : std::nullopt;
    }
    QStringList m_log;
    QString m_files;
    QStringList m_paths;
};
} // namespace

TEST_F(ServiceHandlerTest, FilesOrTextOpenTheGridWithTheirDescription)
{
    // With the grid prepared, a request opens it during the call, and no scheduler time has to
    // pass.
    m_controller->prepareGrid();
    const QString missing = m_files + QStringLiteral("/gone.txt");
    // A file URI that names this machine as its host counts as local, unlike the one for another
    // host in the cases below. The path stays encoded, as it is part of a URI here.
    const QString thisHost = QStringLiteral("file://") + QHostInfo::localHostName() +
                             QUrl::fromLocalFile(m_paths[2]).path(QUrl::FullyEncoded);
    struct Case {
        const char* what;
        QStringList files;
        QString text;
        // None: nothing is kept and the grid stays closed.
        std::optional<QString> message;
        QStringList filenames;
        QString string;
    };
    // Files win over text, so "ignored" leaves no trace in the second case. A single file is
    // described by its name, several by their number. The text counts only when no file is usable,
    // and a text of nothing but white space counts as none, as the last case shows.
    const Case cases[] = {
        {"one file", {m_paths[0]}, QString(), QStringLiteral("Choose action for first file.txt"), {m_paths[0]}, {}},
        {"three files, two as file URIs",
         {m_paths[0], QUrl::fromLocalFile(m_paths[1]).toString(), thisHost},
         QStringLiteral("ignored"),
         QStringLiteral("Choose action for 3 items"),
         m_paths,
         {}},
        {"text",
         {},
         QStringLiteral("some selected words"),
         QStringLiteral("Choose action for selected text"),
         {},
         QStringLiteral("some selected words")},
        {"refused and missing files fall back to the text",
         {QStringLiteral("Selected/second.txt"), QStringLiteral("file://elsewhere.example") + m_paths[1],
          QStringLiteral("https://example.com/x"), missing},
         QStringLiteral("text"),
         QStringLiteral("Choose action for selected text"),
         {},
         QStringLiteral("text")},
        {"a missing file beside a usable one",
         {missing, m_paths[1]},
         QString(),
         QStringLiteral("Choose action for second.txt"),
         {m_paths[1]},
         {}},
        {"nothing usable", {QStringLiteral("relative.txt"), missing}, QStringLiteral("  \n"), std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runAction(c.files, c.text);
        EXPECT_EQ(statusLine(), c.message);
        // Whether a message is expected decides the other two checks as well: a request that is
        // kept shows its message and opens the grid, and one that isn't does neither.
        EXPECT_EQ(m_handler->activatedViaServices(), c.message.has_value());
        EXPECT_EQ(m_controller->isGridOpen(), c.message.has_value());
        EXPECT_EQ(m_handler->pasteboard().filenames(), c.filenames);
        EXPECT_EQ(m_handler->pasteboard().string(), c.string);
        if (c.message) {
            // Closing the grid completes the request.
            m_controller->closeGrid();
            EXPECT_FALSE(m_handler->activatedViaServices());
            EXPECT_TRUE(m_handler->pasteboard().isEmpty());
            EXPECT_FALSE(statusLine().has_value());
        }
    }
    // Relative paths, a file on another host and a web address are refused with a log line, and
    // are not passed over in silence.
    EXPECT_FALSE(m_log.filter(QStringLiteral("refused")).isEmpty());
}

// A file manager hands over names that may be gone by then (a name with a line break, as nemo passes it):
// the user is told which, and the grid opens for the others.
TEST_F(ServiceHandlerTest, FilesThatDoNotExistAreReportedAndTheGridOpensForTheOthers)
{
    // One inner list for each call of the report, so reporting the same request twice, or file by
    // file, would show as extra entries.
    QList<QStringList> reported;
    m_handler->setMissingFilesReport([&](const QStringList& paths) { reported << paths; });
    m_controller->prepareGrid();
    const QString gone = m_files + QStringLiteral("/gone\nname.txt");
    const QString goneUri = QUrl::fromLocalFile(m_files + QStringLiteral("/gone-too.txt")).toString();
    // The missing files of one request arrive in a single report, in the order given, and a file
    // URI is reported as a plain path.
    const struct {
        const char* what;
        QStringList files;
        QList<QStringList> reported;
        bool gridOpens;
    } cases[] = {
        {"all there", {m_paths[0], m_paths[1]}, {}, true},
        {"one gone beside one there", {gone, m_paths[1]}, QList<QStringList>() << QStringList{gone}, true},
        {"all gone, one as a file URI",
         {gone, goneUri},
         QList<QStringList>() << QStringList{gone, m_files + QStringLiteral("/gone-too.txt")},
         false},
        // Not a local absolute path: refused, not missing.
        {"a relative name", {QStringLiteral("gone.txt")}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list gathers over all cases, so it is emptied before each.
        reported.clear();
        // Without a text to fall back on, the grid can open only for files that exist.
        runAction(c.files, QString());
        EXPECT_EQ(reported, c.reported)
            << (reported.isEmpty() ? QString() : reported.first().join(QLatin1Char('|'))).toStdString();
        EXPECT_EQ(m_controller->isGridOpen(), c.gridOpens);
        if (c.gridOpens) {
            EXPECT_FALSE(m_handler->pasteboard().filenames().contains(gone));
        }
        m_controller->closeGrid();
    }
}

TEST_F(ServiceHandlerTest, ARequestBeforeTheGridIsPreparedOpensItOncePrepared)
{
    // The grid isn't prepared yet. The request is kept and its message shown at once, but opening
    // has to wait.
    runAction({m_paths[0]}, QString());
    EXPECT_EQ(statusLine(), QStringLiteral("Choose action for first file.txt"));
    EXPECT_FALSE(m_controller->isGridOpen());
    // The test moves the scheduler's time itself. The checks made in this time find the grid
    // unprepared and must leave it closed.
    Scheduler::shared().advance(0.35);
    EXPECT_FALSE(m_controller->isGridOpen());
    // A second request meanwhile replaces the first and does not poll twice.
    runAction({m_paths[1]}, QString());
    EXPECT_EQ(m_handler->pasteboard().filenames(), QStringList{m_paths[1]});

    m_controller->prepareGrid();
    // Preparing alone doesn't open the grid. The handler's next check does, at most OpenGridWait
    // later.
    EXPECT_FALSE(m_controller->isGridOpen());
    Scheduler::shared().advance(ServiceHandler::OpenGridWait);
    EXPECT_TRUE(m_controller->isGridOpen());
    m_controller->closeGrid();
    // If the second request had started a polling of its own, or the first had gone on after
    // opening, the grid would open again in this time.
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->isGridOpen());
}

TEST_F(ServiceHandlerTest, ServicesKeysAreAssignedOnlyOnce)
{
    // All tiles start without a key, so any key found later comes from assignServiceKeys.
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 3);
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    for (const qint64 id : ids)
        database.updateServicesKeyForActionId(id, QString());

    // A stored "no" counts as done, too.
    UserDefaults::standard().setBool(false, QStringLiteral("AssignedServiceKeys"));
    m_handler->assignServiceKeys();
    for (const GridActionPtr& tile : database.getAllActions())
        EXPECT_TRUE(tile->servicesKey().isEmpty());

    // With the marker gone, the next call does the work.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AssignedServiceKeys"));
    m_handler->assignServiceKeys();
    // Each choice sees the keys stored before it, so that no two tiles share one.
    QSet<QString> keys;
    for (const GridActionPtr& tile : database.getAllActions()) {
        EXPECT_FALSE(tile->servicesKey().isEmpty()) << tile->name().toStdString();
        keys.insert(tile->servicesKey());
    }
    // A set drops duplicates, so its size equals the number of tiles only if no two share a key.
    EXPECT_EQ(keys.size(), database.getAllActions().size());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("AssignedServiceKeys")));

    // A key changed after the assignment must survive another call, which finds the marker set and
    // leaves the tiles alone.
    database.updateServicesKeyForActionId(ids[0], QStringLiteral("Q"));
    m_handler->assignServiceKeys();
    EXPECT_EQ(database.getGridActionWithId(ids[0])->servicesKey(), QStringLiteral("Q"));
}

TEST_F(ServiceHandlerTest, ServicesKeysAreChosenInOrderAgainstTheKeysStoredAtEachStep)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 4);
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    // The third tile holds "A" until its own turn, then gives it up for "B".
    const QList<std::pair<QString, QString>> stored = {
        {QStringLiteral("Apple"), QString()},
        {QStringLiteral("Avocado"), QString()},
        {QStringLiteral("Banana"), QStringLiteral("A")},
        {QStringLiteral("Apricot"), QString()},
    };
    // storeTiles chooses its own names, so the ones this test needs are written over them.
    for (int i = 0; i < ids.size(); ++i) {
        database.runQuery(QStringLiteral("UPDATE actions SET name = (?) WHERE id = (?)"), {stored[i].first, ids[i]});
        database.updateServicesKeyForActionId(ids[i], stored[i].second);
    }

    // A database that refuses the change keeps every key, and the keys are tried again later.
    database.runQuery(QStringLiteral("CREATE TRIGGER refuse_keys BEFORE UPDATE OF services_key ON actions "
                                     "WHEN NEW.name = 'Apricot' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                      {});
    // The trigger stops only the write for Apricot, the last tile, yet the three before it must
    // keep their old keys too: the changes are made together or not at all.
    m_handler->assignServiceKeys();
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(database.getGridActionWithId(ids[i])->servicesKey(), stored[i].second);
    // An invalid value means that no marker was stored. A stored "no" would count as done and
    // prevent the second attempt.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("AssignedServiceKeys")).isValid());
    EXPECT_FALSE(m_log.filter(QStringLiteral("services keys")).isEmpty());

    database.runQuery(QStringLiteral("DROP TRIGGER refuse_keys"), {});
    m_handler->assignServiceKeys();
    // Apple and Avocado find "A" held by Banana and take their second letters, "P" and "V". Banana
    // then moves to its own first letter, "B", which frees "A" for Apricot. Working from the keys
    // as they were at the start would deny Apricot the "A".
    const QStringList expected = {QStringLiteral("P"), QStringLiteral("V"), QStringLiteral("B"), QStringLiteral("A")};
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(database.getGridActionWithId(ids[i])->servicesKey(), expected[i]) << i;
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("AssignedServiceKeys")));
}

TEST_F(ServiceHandlerTest, ANameTakenByAnotherProgramIsLoggedAndRefused)
{
    // Another connection to the bus stands for another program.
    m_handler.reset();
    // A bus name belongs to one connection. The separate name "other" makes Qt open a new
    // connection and not reuse the one the handler registers on.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    ASSERT_TRUE(other.registerService(ServiceHandler::ServiceName));
    {
        ServiceHandler refused;
        EXPECT_FALSE(refused.registerOnSessionBus());
        EXPECT_FALSE(m_log.filter(QStringLiteral("is taken")).isEmpty());
    }
    // The name has to be free again before the handler below can register.
    other.unregisterService(ServiceHandler::ServiceName);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));

    // A second handler in this program leaves the first one's name and object alone.
    m_handler = std::make_unique<ServiceHandler>();
    ASSERT_TRUE(m_handler->registerOnSessionBus());
    {
        ServiceHandler second;
        // The second handler is destroyed at the end of this block, and that must not give up the
        // name or the object of the first.
        EXPECT_FALSE(second.registerOnSessionBus());
    }
    m_controller->prepareGrid();
    // The call goes out after the second handler is gone, so an answer that reaches m_handler
    // shows that its registration still stands.
    runAction({}, QStringLiteral("text"));
    EXPECT_TRUE(m_handler->activatedViaServices());
}
