/*
 * Starts a local HTTP server, registers one route and fetches a known and an unknown path through
 * Qt's network stack, waiting until both replies finish.
 */
#include "HttpServer.h"
#include "TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

TEST(HttpServerTest, ServesRoutesOnLoopbackAndRecordsRequests)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.port(), 0);
    server.route("/versions.txt", HttpServer::Response{200, "text/plain", "Name\t1.0\n", {}});

    QNetworkAccessManager nam;
    // The query is no part of the route: "/versions.txt?x=1" is answered by "/versions.txt".
    QNetworkReply* ok = nam.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/versions.txt?x=1"))));
    QNetworkReply* missing = nam.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/nothing"))));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return ok->isFinished() && missing->isFinished(); }));
    EXPECT_EQ(ok->readAll(), QByteArray("Name\t1.0\n"));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // The request that got 404 is recorded too.
    EXPECT_EQ(server.requests().size(), 2);
    delete ok;
    delete missing;
}
