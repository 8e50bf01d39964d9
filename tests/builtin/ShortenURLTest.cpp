#include "ShortenURL.h"

#include "BusCall.h"
#include "EventsHandlerHooks.h"
#include "FakeNotificationServer.h"
#include "HttpServer.h"
#include "Log.h"
#include "RecentlySharedController.h"
#include "ServiceHandler.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
const QString kKey = QStringLiteral("AIzaTestKey-0123456789_abcdefghijklmnop");
const QByteArray kPath = "/urlshortener/v1/url";

class ShortenURLTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        qputenv("QV_SCRATCH", m_scratch.toUtf8());
        ASSERT_TRUE(m_notifications.start());
        ASSERT_TRUE(m_server.start());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("NotificationsEnabled"));
        defaults.setObject(m_server.baseUrl() + QStringLiteral("/urlshortener/v1/"), ShortenURL::AddressKey);
        defaults.setObject(QStringLiteral("Test Shortener"), ShortenURL::NameKey);
        defaults.setObject(kKey, ShortenURL::APIKeyKey);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Log::setSink([this](const QString& line) { m_log << line; });
    }
    void TearDown() override
    {
        // Rows end on the real clock; none may be left behind.
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [] { return !TaskStatusController::sharedTaskStatusController().hasTasks(); }, 5000));
        for (const QString& line : std::as_const(m_log))
            EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
        EventsHandlerHooks::shared() = EventsHandlerHooks();
        TaskEngineTest::TearDown();
    }

    // Starts a shortening; answers its row.
    std::shared_ptr<TaskStatus> shorten(const QString& text)
    {
        (new ShortenURL)->shortenURL(text);
        const auto& rows = TaskStatusController::sharedTaskStatusController().taskStatuses();
        return rows.isEmpty() ? nullptr : rows.last();
    }
    QList<int> exitStatuses() const
    {
        QList<int> statuses;
        for (const Notification& n : posted(QStringLiteral("QVTaskShowExitStatus")))
            statuses << n.userInfo.value(QStringLiteral("success")).toInt();
        return statuses;
    }
    bool waitForExitStatus()
    {
        return TestEnvironment::waitUntil([this] { return !exitStatuses().isEmpty(); }, 15000);
    }
    // Waits for the banners sent so far to reach the server.
    void settle() { ASSERT_TRUE(m_notifications.settle()); }
    QStringList banners() const
    {
        QStringList texts;
        for (const auto& n : m_notifications.received())
            texts << n.summary + QStringLiteral(" / ") + n.body;
        return texts;
    }

    FakeNotificationServer m_notifications;
    HttpServer m_server;
    QStringList m_log;
};
} // namespace

TEST_F(ShortenURLTest, PostsTheLongAddressAndCopiesTheShortOne)
{
    m_server.route(kPath,
                   HttpServer::Response{200, "application/json", R"({"kind":"x","id":"https://sho.rt/Ab1"})", {}});
    const auto row = shorten(QStringLiteral("  example.com/some-page?x=1&y=2 \n"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->statusText(), QStringLiteral("Getting Test Shortener URL"));
    EXPECT_TRUE(row->indeterminate());
    EXPECT_FALSE(row->taskImage().isNull());
    EXPECT_EQ(posted(QStringLiteral("QVTasksDeterminateUpdated")).size(), 1);

    ASSERT_TRUE(waitForExitStatus());
    ASSERT_EQ(m_server.requests().size(), 1);
    const HttpServer::Request& request = m_server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, kPath + "?key=" + kKey.toUtf8());
    EXPECT_TRUE(request.headers.value("content-type").startsWith("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              QJsonObject({{QStringLiteral("longUrl"), QStringLiteral("http://example.com/some-page?x=1&y=2")}}));

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://sho.rt/Ab1"));
    const QVariantMap record =
        UserDefaults::standard().arrayForKey(RecentlySharedController::DefaultsKey).value(0).toMap();
    EXPECT_EQ(record.value(QStringLiteral("item")).toString(), QStringLiteral("https://sho.rt/Ab1"));
    EXPECT_EQ(record.value(QStringLiteral("title")).toString(),
              QStringLiteral("http://example.com/some-page?x=1&y=2 - Shorten URL"));
    EXPECT_EQ(record.value(QStringLiteral("type")).toInt(), 1);
    EXPECT_TRUE(RecentlySharedController::isShowable(record));
    settle();
    EXPECT_EQ(banners(), QStringList{QStringLiteral("Shorten URL Completed / URL is now on clipboard")});
    EXPECT_EQ(exitStatuses(), QList<int>{1});
    EXPECT_TRUE(row->taskFinishing());
}

TEST_F(ShortenURLTest, ServiceFailuresAreReportedAndCopyNothing)
{
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QStringList banners;
    };
    const QString generic = QStringLiteral("Shorten URL Failed / Error shortening URL");
    const Case cases[] = {
        {"403 with a message",
         403,
         R"({"error":{"code":403,"message":"Daily Limit Exceeded"}})",
         {QStringLiteral("Shorten URL Failed / Daily Limit Exceeded")}},
        {"500 without JSON", 500, "<html>oops</html>", {generic}},
        {"success without an id", 200, R"({"kind":"urlshortener#url"})", {generic}},
        {"a status outside 200-299 below 400", 304, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_posted.clear();
        const qsizetype before = m_notifications.received().size();
        m_server.route(kPath, HttpServer::Response{c.status, "application/json", c.body, {}});
        shorten(QStringLiteral("https://example.com/long"));
        ASSERT_TRUE(waitForExitStatus());
        settle();
        EXPECT_EQ(banners().mid(before), c.banners);
        EXPECT_EQ(exitStatuses(), QList<int>{0});
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_FALSE(UserDefaults::standard().hasStoredValue(RecentlySharedController::DefaultsKey));
    }
    EXPECT_GE(m_log.filter(QStringLiteral("Error shortening URL:")).size(), 4)
        << m_log.join(QLatin1Char('|')).toStdString();

    // No connection: only the log line and the failure.
    m_posted.clear();
    const qsizetype before = m_notifications.received().size();
    UserDefaults::standard().setObject(QStringLiteral("http://127.0.0.1:1/urlshortener/v1/"), ShortenURL::AddressKey);
    shorten(QStringLiteral("https://example.com/long"));
    ASSERT_TRUE(waitForExitStatus());
    settle();
    EXPECT_EQ(m_notifications.received().size(), before);
    EXPECT_EQ(exitStatuses(), QList<int>{0});
}

TEST_F(ShortenURLTest, InvalidAddressesAndAMissingServiceSendNoRequest)
{
    for (const QString& text : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                                QStringLiteral(""), QStringLiteral("   "), QStringLiteral("http://exa mple.com")}) {
        SCOPED_TRACE(text.toStdString());
        m_posted.clear();
        const qsizetype before = m_notifications.received().size();
        shorten(text);
        EXPECT_EQ(exitStatuses(), QList<int>{0});
        EXPECT_TRUE(posted(QStringLiteral("QVTasksDeterminateUpdated")).isEmpty());
        settle();
        EXPECT_EQ(banners().mid(before), QStringList{QStringLiteral("Shorten URL Failed / Invalid URL")});
    }
    m_posted.clear();
    UserDefaults::standard().setObject(QString(), ShortenURL::AddressKey);
    shorten(QStringLiteral("example.com"));
    EXPECT_EQ(exitStatuses(), QList<int>{0});
    EXPECT_TRUE(m_server.requests().isEmpty());
    settle();
    EXPECT_EQ(banners().last(), QStringLiteral("Shorten URL Failed / Error shortening URL"));
}

TEST_F(ShortenURLTest, CancellingTheRowWhileTheServerHoldsItsAnswerStopsEverything)
{
    std::shared_ptr<TaskStatus> row;
    m_server.route(kPath, [&](const HttpServer::Request&) {
        // The request has arrived; the user cancels before the answer goes out.
        row->cancel();
        return HttpServer::Response{200, "application/json", R"({"id":"https://sho.rt/late"})", {}};
    });
    row = shorten(QStringLiteral("https://example.com/long"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(TestEnvironment::waitUntil([this] { return !m_server.requests().isEmpty(); }));
    ASSERT_TRUE(waitForExitStatus());
    // A while in which the held answer, sent after the cancel, must change nothing; the banners sent
    // by then are in.
    TestEnvironment::waitUntil([] { return false; }, 1000);
    settle();
    EXPECT_EQ(exitStatuses(), QList<int>{0});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(RecentlySharedController::DefaultsKey));
    EXPECT_TRUE(m_notifications.received().isEmpty());
    EXPECT_TRUE(row->taskFinishing());
}

TEST_F(ShortenURLTest, AShortenURLTileGetsTheTextAsADropInstead)
{
    installRubyAction(QStringLiteral("Shorten URL"), QStringLiteral(R"(require 'json'

def dragged
  File.write(File.join(ENV['QV_SCRATCH'], 'given.json'), JSON.generate('items' => items, 'variables' => variables))
end
)"));
    addGridAction(QStringLiteral("Shorten URL"));
    int closed = 0;
    EventsHandlerHooks::shared().closeGrid = [&closed] { ++closed; };

    ServiceHandler handler;
    ASSERT_TRUE(handler.registerOnSessionBus());
    EXPECT_EQ(callServices(QStringLiteral("shortenURL"), {busString(QStringLiteral("example.com/a long path"))}),
              QStringLiteral("()"));
    const QString given = m_scratch + QStringLiteral("/given.json");
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !readText(given).isEmpty(); }, 30000));
    const QJsonObject json = QJsonDocument::fromJson(readText(given).toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("items")).toVariant().toStringList(),
              QStringList{QStringLiteral("example.com/a long path")});
    EXPECT_EQ(json.value(QStringLiteral("variables")).toObject().value(QStringLiteral("dragged_type")).toString(),
              QStringLiteral("text"));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(m_server.requests().isEmpty());
}
