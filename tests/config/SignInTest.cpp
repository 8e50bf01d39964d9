#include "LinkWindow.h"

#include "HttpServer.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

using TestEnvironment::waitUntil;

namespace {
HttpServer::Response page(const QByteArray& body)
{
    HttpServer::Response response;
    response.contentType = "text/html";
    response.body = body;
    return response;
}

bool requested(const HttpServer& server, const QByteArray& prefix)
{
    for (const auto& request : server.requests())
        if (request.path.startsWith(prefix))
            return true;
    return false;
}
} // namespace

// The sign-in window on the real web engine (offscreen, sandbox off as root) against a local server
// playing the provider.
class SignInTest : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(m_server.start());
    }

    std::unique_ptr<LinkWindow> openWindow()
    {
        auto window = LinkWindow::create();
        EXPECT_TRUE(window);
        return window;
    }

    HttpServer m_server;
};

TEST_F(SignInTest, EveryNavigationIsAskedRedirectsIncludedAndARefusedOneNeverLoads)
{
    m_server.route("/start", [](const HttpServer::Request&) {
        HttpServer::Response response;
        response.status = 302;
        response.headers.insert("Location", "/callback?code=X");
        return response;
    });
    m_server.route("/callback", page("<p>callback</p>"));
    auto window = openWindow();
    ASSERT_TRUE(window);
    QList<QUrl> asked;
    window->setNavigationPolicy([&](const QUrl& url, bool) {
        asked << url;
        return url.path() != QLatin1String("/callback");
    });
    window->load(QUrl(m_server.baseUrl() + QStringLiteral("/start")));
    ASSERT_TRUE(waitUntil([&] { return asked.size() >= 2; }, 20000));
    EXPECT_EQ(asked.last().path(), QStringLiteral("/callback"));
    EXPECT_EQ(asked.last().query(), QStringLiteral("code=X"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(requested(m_server, "/callback"));
}

TEST_F(SignInTest, EachWindowStartsWithoutTheCookiesOfAnEarlierOne)
{
    m_server.route("/login", [](const HttpServer::Request&) {
        HttpServer::Response response = page("<p>signed in</p>");
        response.headers.insert("Set-Cookie", "session=first; Path=/");
        return response;
    });
    m_server.route("/again", page("<p>who are you</p>"));
    QString text;
    {
        auto first = openWindow();
        ASSERT_TRUE(first);
        QObject::connect(first.get(), &LinkWindow::loadFinished, first.get(), [&](const QUrl&, bool, const QString& t) { text = t; });
        first->load(QUrl(m_server.baseUrl() + QStringLiteral("/login")));
        ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 20000));
        EXPECT_EQ(text.trimmed(), QStringLiteral("signed in"));
        // The same window sends its cookie back.
        text.clear();
        first->load(QUrl(m_server.baseUrl() + QStringLiteral("/again")));
        ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 20000));
        EXPECT_EQ(m_server.requests().last().headers.value("cookie"), QByteArray("session=first"));
    }
    auto second = openWindow();
    ASSERT_TRUE(second);
    text.clear();
    QObject::connect(second.get(), &LinkWindow::loadFinished, second.get(), [&](const QUrl&, bool, const QString& t) { text = t; });
    second->load(QUrl(m_server.baseUrl() + QStringLiteral("/again")));
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_FALSE(m_server.requests().last().headers.contains("cookie"));
}
